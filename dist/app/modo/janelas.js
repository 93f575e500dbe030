// Window mode and the taskbar. Minimal form: window mode does not exist yet,
// so the panel stays in plane mode and the world decides visibility.
export const JANELAS = {
  ativo: false,
  visibilidade() {},
};
