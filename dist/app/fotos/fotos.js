// Photo widgets and debug badges. Minimal form: no photos and no badges yet.
export function renderPhotos() {}
export function updateDebugBadges() {}
