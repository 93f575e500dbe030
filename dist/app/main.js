// The interface's start: the page-wide handlers, each area's own, and the
// boot from the saved layout met with the hub's copy.
import { estado, notificar } from './nucleo/estado.js';
import {
  aoVoltarOHub, arquivoParaSair, autorDoLayout, camParaCentro, carimbo, ehObjeto, renderPages, saveAll, scheduleSave,
  viewportsDoLayout,
} from './viewports/viewports.js';
import {
  camposPendentesDe, carimbarDeNovo, fechadasSoAqui, lembrarPendentes, lembrarSoAqui, paiPendente, pendente, textoPaiPendente, verCarimbo,
  verCopiaDoHub,
} from './sincronia/replica.js';
import { lerIdentidade } from './sincronia/identidade.js';
import { ouvinteDeFora } from './nucleo/quem.js';
import { aoMudarConexao, avisarResposta, hubRespondeu } from './sincronia/envios.js';
import { ev, log, resizeAll, vpCfg } from './nucleo/util.js';
import { applyCam, iniciarMundo, manterCentro, renderDots, stage } from './mundo/mundo.js';
import { iniciarJanelas, makeWin } from './janelas/fabrica.js';
import { iniciarCarga, loadShots } from './carga/carga.js';
import { iniciarFotos, renderPhotos } from './fotos/fotos.js';
import { buildLauncher, iniciarLancador } from './lancador/lancador.js';
import { loadAppModules, loadLauncherThemes } from './lancador/modulos.js';
import { iniciarInspetor } from './inspetor/registro.js';
import { avisarDeFora, iniciarSincronia } from './sincronia/sincronia.js';
import { iniciarSeguir } from './viewports/seguir.js';
import { JANELAS, iniciarModoJanelas } from './modo/janelas.js';
import { iniciarAtualizacao } from './servicos/atualizacao.js';
import { iniciarRelogio } from './servicos/relogio.js';
import { iniciarCopias } from './servicos/copias.js';
import { iniciarAvisos } from './servicos/avisos.js';
import { iniciarCentral } from './servicos/central.js';
import { marcarBootsDeFora } from './partida/origem.js';
import { MAX_JANELAS, MAX_VIEWPORTS, layoutDeFora } from './sincronia/registros.js';
import { fundirLayouts, limiteDeCarimbo } from './sincronia/fundir.js';
import { hashDoTexto, juntarTextos } from './notas/juntar.js';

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
  const layout = salvo;
  lembrarSoAqui(ehObjeto(salvo) ? salvo.soAqui : null);
  if (ehObjeto(salvo)) lembrarPendentes(salvo.pendentes, salvo.textosPendentes, salvo.camposPendentes, salvo.basesPendentes);
  lerIdentidade();

  // The hub's copy and the file meet record by record (fundir.js): what one
  // lacks stays, of a window both hold the one changed last. Neither
  // replaces the other whole, whichever was saved last.
  let hubLido = false;
  let doHub = null;
  try {
    const r = await window.lumeride.hubReq({ p: '/layout' });
    hubRespondeu(r);
    avisarResposta(r, 'o layout do hub não foi lido');
    hubLido = !!r && r.code >= 200 && r.code < 300;
    const h = r && r.data;
    if (ehObjeto(h)) {
      verCarimbo(carimbo(h.t));
      verCopiaDoHub(carimbo(h.t));
      if (Array.isArray(h.pages) && h.pages.length > 0) doHub = h;
    }
  } catch (e) {
    // hub unreachable: the saved layout stays
  }
  verCarimbo(carimbo(ehObjeto(salvo) ? salvo.t : 0));
  estado.layoutProvisorio = !hubLido && carimbo(ehObjeto(salvo) ? salvo.t : 0) <= 0;

  const lido = viewportsDoLayout(layout);
  let { viewports, inicio } = lido;
  if (doHub !== null && carimbo(ehObjeto(salvo) ? salvo.t : 0) <= 0) {
    // The file was never saved by a user here (the first layout): the
    // hub's canvas is taken as it is, records bounded.
    const outro = viewportsDoLayout(doHub);
    inicio = layoutDeFora(outro.viewports, outro.inicio, avisarDeFora);
    if (outro.viewports.length > 0) viewports = outro.viewports;
    else inicio = lido.inicio;
    const n = marcarBootsDeFora(viewports, lido.viewports, autorDoLayout(doHub));
    if (n) log('boot: ' + n + ' janela(s) do hub pedem licenca para ligar apps');
    log('boot: layout do hub adotado, o arquivo nunca foi salvo aqui');
  } else if (doHub !== null) {
    // What the hub holds is an outsider's: each record bounded, and
    // start-up commands run unasked only as this panel saved them.
    const doOutro = viewportsDoLayout(doHub).viewports;
    layoutDeFora(doOutro, 0, avisarDeFora);
    // What was closed here only stays closed here.
    const soAqui = fechadasSoAqui();
    const f = fundirLayouts({ pages: viewports, t: carimbo(ehObjeto(layout) ? layout.t : 0) }, { pages: doOutro, t: carimbo(doHub.t) }, {
      agora: limiteDeCarimbo(), janelaFechada: (id) => soAqui.has(id), viewportFechado: () => false, manter: pendente,
      maxViewports: MAX_VIEWPORTS, maxTrazidas: MAX_JANELAS,
    });
    viewports = f.pages;
    // What changed here and never reached the hub goes back over its copy,
    // field by field, whichever was stamped later: the fields changed here
    // are this panel's, the others the hub's; a note's text changed there
    // (not the one this change was made over) meets this one's against the
    // text both started from.
    const daCopia = new Map(doOutro.flatMap((vp) => vp.windows).map((w) => [w.id, w]));
    for (const vp of viewports) {
      for (const w of vp.windows) {
        const outro = pendente(w.id) ? daCopia.get(w.id) : undefined;
        if (!outro || outro === w) continue;
        const campos = camposPendentesDe(w.id);
        if (campos !== null) {
          for (const k of new Set([...Object.keys(w), ...Object.keys(outro)])) {
            if (k === 'id' || k === 'm' || campos.has(k)) continue;
            if (Object.hasOwn(outro, k)) w[k] = outro[k];
            else delete w[k];
          }
        }
        if ((campos === null || campos.has('text')) && typeof w.text === 'string' && typeof outro.text === 'string' &&
            w.text !== outro.text && hashDoTexto(outro.text) !== paiPendente(w.id)) {
          const pai = textoPaiPendente(w.id);
          w.text = juntarTextos(w.text, pai === undefined ? null : pai, outro.text);
        }
        carimbarDeNovo(w);
      }
    }
    const n = marcarBootsDeFora(viewports, lido.viewports, autorDoLayout(doHub));
    if (n) log('boot: ' + n + ' janela(s) do hub pedem licenca para ligar apps');
    log('boot: layout do hub fundido: ' + f.viewportsTrazidos + ' viewport(s), ' + f.trazidas + ' janela(s) novas, ' +
      f.mantidos + ' mais novas');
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
  log('hub: stream aberto');
  lerIdentidade();
  aoVoltarOHub();
})).catch(() => {});

// Asked by the program as it quits (see Aplicacao::sair).
window.__lumerideAntesDeSair = arquivoParaSair;

iniciarMundo();
iniciarJanelas();
iniciarCarga();
iniciarFotos();
iniciarLancador();
iniciarSeguir();
iniciarSincronia();
iniciarModoJanelas();
iniciarInspetor();
iniciarAtualizacao();
iniciarRelogio();
iniciarCopias();
iniciarAvisos();
iniciarCentral();
boot();
