// The native page layer: the page element that stands in for a native page
// webview, published as __lumeridePaginas. Minimal form: nothing is defined
// yet, so the window factory takes its fallback and the bridge's
// onWebviewNewWindow has nobody to hand its callback to.
