// The top-bar clock: hours and minutes, first shown one second after start.
// One formatter for all ticks (each toLocaleTimeString builds its own), and
// the text written only when the minute turns: every write is style and
// paint work.
const FORMATO = new Intl.DateTimeFormat('pt-BR', { hour: '2-digit', minute: '2-digit' });

export function iniciarRelogio() {
  setInterval(() => {
    const relogio = document.getElementById('clock');
    const agora = FORMATO.format(new Date());
    if (relogio.textContent !== agora) relogio.textContent = agora;
  }, 1000);
}
