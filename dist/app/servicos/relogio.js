// The top-bar clock: hours and minutes, first shown one second after start.
export function iniciarRelogio() {
  setInterval(() => {
    document.getElementById('clock').textContent =
      new Date().toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
  }, 1000);
}
