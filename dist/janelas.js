// Window mode and the taskbar, published as JANELAS; uses the top-level names
// of renderer.js. Minimal form: nothing of window mode exists yet, so the
// panel stays in plane mode and the taskbar stays hidden.
