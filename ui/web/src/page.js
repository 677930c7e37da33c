// Runs inside the module's factory before the module starts. The page calls
// the factory (the module's default export) with its options; without them
// the canvas is the page's "the_canvas_id" and the module's file is
// brivane-ui_bg.wasm beside this script.
if (!Module['canvas'] && typeof document !== 'undefined') {
  Module['canvas'] = document.getElementById('the_canvas_id');
}
if (!Module['locateFile']) {
  Module['locateFile'] = function(path, prefix) {
    return prefix + (path.endsWith('.wasm') ? 'brivane-ui_bg.wasm' : path);
  };
}
