// The headless host under Node.js: the program sees the process's own
// environment (emscripten's defaults are dropped), as it does natively.
Module['preRun'] = [function () {
  for (var k of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[k] = undefined;
  Object.assign(ENV, process.env);
}];
