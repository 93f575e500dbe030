// The tests' own notification server (ferramentas/avisos_falsos.cpp) on the
// private session bus of ferramentas/com_cofre.sh.
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { ate } from './programa.mjs';

// The fake notification server: every Notify it received, and its commands.
export class Notificacoes {
  async iniciar(capacidades) {
    this.recebidas = [];
    this.linhas = [];
    this.proc = spawn(process.env.LUMERIDE_AVISOS_FALSOS, [capacidades], { stdio: ['pipe', 'pipe', 'inherit'] });
    readline.createInterface({ input: this.proc.stdout }).on('line', (l) => {
      const m = JSON.parse(l);
      if (m.numero !== undefined) this.recebidas.push(m);
      this.linhas.push(m);
    });
    await this.ate(() => this.linhas.some((m) => m.pronto));
    return this;
  }
  ate(condicao, limite = 30000) {
    return ate(condicao, limite, 'servidor de notificacoes');
  }
  async comando(linha) {
    this.proc.stdin.write(linha + '\n');
    await this.ate(() => this.linhas.some((m) => m.feito === linha));
  }
  parar() {
    this.proc.kill();
    return new Promise((ok) => this.proc.on('exit', ok));
  }
}
