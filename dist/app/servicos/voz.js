// Spoken commands from other devices. Minimal form: the voice harness is not
// built yet, so a spoken sentence does nothing here.
export function harnessVoice(ev) {}
