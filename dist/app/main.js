// The interface's start: the page-wide handlers, each area's own, and the
// boot from the saved layout (or the hub's, when newer).
import { estado, notificar } from './nucleo/estado.js';
import {
  aoVoltarOHub, autorDoLayout, ehObjeto, carimbo, camParaCentro, lembrarSoAqui, renderPages, saveAll, scheduleSave,
  semOsFechadosAqui, verCarimbo, verCopiaDoHub, viewportsDoLayout,
} from './viewports/viewports.js';
import { lerIdentidade } from './sincronia/identidade.js';
import { ouvinteDeFora } from './nucleo/quem.js';
import { aoMudarConexao, hubRespondeu } from './sincronia/envios.js';
import { ev, log, resizeAll, vpCfg } from './nucleo/util.js';
import { applyCam, iniciarMundo, manterCentro, renderDots, stage } from './mundo/mundo.js';
import { iniciarJanelas, makeWin } from './janelas/fabrica.js';
import { iniciarCarga, loadShots } from './carga/carga.js';
import { iniciarFotos, renderPhotos } from './fotos/fotos.js';
import { buildLauncher, iniciarLancador } from './lancador/lancador.js';
import { loadAppModules, loadLauncherThemes } from './lancador/modulos.js';
import { iniciarInspetor } from './inspetor/registro.js';
import { avisarDeFora, iniciarSincronia } from './sincronia/sincronia.js';
import { JANELAS, iniciarModoJanelas } from './modo/janelas.js';
import { iniciarAtualizacao } from './servicos/atualizacao.js';
import { iniciarRelogio } from './servicos/relogio.js';
import { iniciarCopias } from './servicos/copias.js';
import { iniciarAvisos } from './servicos/avisos.js';
import { iniciarCentral } from './servicos/central.js';
import { marcarBootsDeFora } from './partida/origem.js';
import { layoutDeFora } from './sincronia/registros.js';

// Not awaited: a failure surfaces as an unhandled rejection, which the bridge logs.
document.getElementById('btnmax').addEventListener('click', () => window.lumeride.max());

// Native pages swallow the mouse over them, so a drag that ends over one is
// ended by the next release the interface sees, or by the loss of focus.
function fimDoArrasto() {
  document.body.classList.remove('dragging');
}
window.addEventListener('mouseup', fimDoArrasto);
window.addEventListener('blur', fimDoArrasto);

// The host re-fits the interface to the window: keep the world point at the
// centre of the stage where it was, and refit focused windows. Window mode's
// stage is not the plane's: the plane's centre is kept when it shows again.
window.addEventListener('resize', () => {
  if (!JANELAS.ativo() && manterCentro()) applyCam();
  for (const g of estado.GROUPS) {
    if (!g.focused) continue;
    stage.appendChild(g.win);
    Object.assign(g.win.style, {
      left: '0px', top: '0px', width: stage.clientWidth + 'px', height: stage.clientHeight + 'px',
    });
  }
  resizeAll();
  renderDots();
});

window.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  for (const g of estado.GROUPS.slice()) if (g.focused) g.unfocus();
});

// A failure to get the saved layout or the launcher's material ends the boot
// with a rejection that nothing handles: the bridge logs it as "ui-promessa".
async function boot() {
  // Without the saved layout nothing may be saved over it: the boot stops.
  const salvo = await window.lumeride.config();
  let layout = salvo;
  lembrarSoAqui(ehObjeto(salvo) ? salvo.soAqui : null);
  lerIdentidade();

  // The hub's copy wins when it is newer; equal stamps keep the file.
  let hubLido = false;
  let deQuem = null;
  try {
    const r = await window.lumeride.hubReq({ p: '/layout' });
    hubRespondeu(r);
    hubLido = !!r && r.code >= 200 && r.code < 300;
    const h = r && r.data;
    if (ehObjeto(h)) {
      verCarimbo(carimbo(h.t));
      verCopiaDoHub(carimbo(h.t));
    }
    if (ehObjeto(h) && Array.isArray(h.pages) && h.pages.length > 0 &&
        carimbo(h.t) > carimbo(ehObjeto(salvo) ? salvo.t : 0)) {
      layout = Object.assign({}, ehObjeto(salvo) ? salvo : {}, { pages: h.pages, active: h.active || 0, t: h.t });
      deQuem = autorDoLayout(h);
      log('boot: layout do hub e mais novo, adotado');
    }
  } catch (e) {
    // hub unreachable: the saved layout stays
  }
  verCarimbo(carimbo(ehObjeto(salvo) ? salvo.t : 0));
  estado.layoutProvisorio = layout === salvo && !hubLido && carimbo(ehObjeto(salvo) ? salvo.t : 0) <= 0;

  const lido = viewportsDoLayout(layout);
  const { viewports } = lido;
  let { inicio } = lido;
  // Start-up commands of the hub's copy run unasked only as this panel saved
  // them; its records keep what this panel's own hold, each bounded.
  if (deQuem !== null) {
    inicio = layoutDeFora(viewports, inicio, avisarDeFora);
    // Not one viewport of the hub's copy had a name to take.
    if (viewports.length === 0) viewports.push(...viewportsDoLayout(null).viewports);
    const n = marcarBootsDeFora(viewports, viewportsDoLayout(salvo).viewports, deQuem);
    if (n) log('boot: ' + n + ' janela(s) do hub pedem licenca para ligar apps');
    // What the user closed here only stays closed here.
    const fechadas = semOsFechadosAqui(viewports);
    if (fechadas) log('boot: ' + fechadas + ' janela(s) fechadas so aqui ficaram fora');
  }
  estado.pages = viewports;
  estado.activeIdx = inicio;
  const ativa = estado.pages[estado.activeIdx];

  camParaCentro(ativa.cam);
  for (const w of ativa.windows) makeWin(w, { lazy: true });
  renderPages();
  applyCam();

  log('boot: ' + estado.pages.length + ' viewport(s), p' + (estado.activeIdx + 1) + '=' + ativa.windows.length + ' janela(s)');
  ev('boot', Object.assign({ viewports: estado.pages.length, page: ativa.name, janelas: ativa.windows.length }, vpCfg()));

  loadShots(ativa.name);
  renderPhotos();
  saveAll();

  // Without the launcher's material the panel still works, launcher aside.
  let material = null;
  try {
    material = await window.lumeride.apps();
    if (material && ehObjeto(material.mosaic)) estado.MOSAIC = material.mosaic;
    if (!Array.isArray(estado.MOSAIC.tiles)) estado.MOSAIC.tiles = [];
  } finally {
    notificar('MOSAIC');
  }
  const arquivos = material && Array.isArray(material.files) ? material.files : [];
  const temas = material && Array.isArray(material.themes) ? material.themes : [];
  loadAppModules(arquivos, () => loadLauncherThemes(temas, () => {
    buildLauncher();
    scheduleSave();
  }));
}

// The hub's stream opened: what it missed goes again. Closed: the top bar says so.
window.__lumerideIpc.ouvir('hub-conexao', ouvinteDeFora((v) => {
  const aberta = v === true || v === 'true';
  aoMudarConexao(aberta);
  if (!aberta) return;
  lerIdentidade();
  aoVoltarOHub();
})).catch(() => {});

iniciarMundo();
iniciarJanelas();
iniciarCarga();
iniciarFotos();
iniciarLancador();
iniciarSincronia();
iniciarModoJanelas();
iniciarInspetor();
iniciarAtualizacao();
iniciarRelogio();
iniciarCopias();
iniciarAvisos();
iniciarCentral();
boot();
