#include "brivane/app/hub.hpp"

int main(int argc, char** argv) { return brivane::hub::run(argc, argv); }
