// The central overlay, published as LumerideCentral; it does not use the
// bridge. Minimal form: nothing is defined yet, so the ring logo opens nothing.
