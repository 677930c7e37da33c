/*
 * Runs the hub with the native dashboard window as its window mode.
 */
#include "brivane/app/dashboard_window.hpp"
#include "brivane/app/hub.hpp"

int main(int argc, char** argv) { return brivane::hub::run(argc, argv, brivane::hub::run_dashboard_window); }
