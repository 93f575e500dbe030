// The registry of app modules, id -> module. Minimal form: no module is
// loaded yet, so the registry stays empty.
export const APPS = new Map();
