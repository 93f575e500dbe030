// The launcher. Minimal form: no launcher yet, and no theme or app module is
// loaded.
export function buildLauncher() {}

export function loadAppModules(files, cb) {
  cb();
}

export function loadLauncherThemes(themes, cb) {
  cb();
}
