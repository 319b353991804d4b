'use strict';
// What the console's browser test and its screenshot share: a free range of
// network ports, the console and hosted instances as child processes, and
// Debian's chromium driven by playwright-core (no browser is downloaded).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const DRAPEAUX_CHROMIUM = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

// The six ports a member tries.
const NOMBRE_DE_PORTS = 6;

function portLibre(port) {
    return new Promise((resolve) => {
        const serveur = net.createServer();
        serveur.once('error', () => resolve(false));
        serveur.listen(port, '127.0.0.1', () => serveur.close(() => resolve(true)));
    });
}

// The base of six loopback ports that were free when chosen: `prefere` when
// it is free, else one drawn at random.
async function basePorts(prefere = 0) {
    for (let essai = 0; essai < 500; ++essai) {
        const base = essai === 0 && prefere > 0 ? prefere : 20000 + Math.floor(Math.random() * 40000);
        let libres = true;
        for (let i = 0; i < NOMBRE_DE_PORTS && libres; ++i) libres = await portLibre(base + i);
        if (libres) return base;
    }
    throw new Error('no free range of ports');
}

// A child process whose output is kept for the report of a failure.
class Processus {
    constructor(nom, commande, args, env) {
        this.nom = nom;
        this.sortie = '';
        this.fini = false;
        this.enfant = spawn(commande, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
        this.fin = new Promise((resolve) => {
            this.enfant.once('exit', (code, signal) => {
                this.fini = true;
                resolve({ code, signal });
            });
            this.enfant.once('error', (erreur) => {
                this.sortie += String(erreur) + '\n';
                this.fini = true;
                resolve({ code: -1, signal: null });
            });
        });
        this.enfant.stdout.on('data', (d) => { this.sortie += d; });
        this.enfant.stderr.on('data', (d) => { this.sortie += d; });
    }

    // Waits for a line of its output that matches, or fails after ms.
    attendre(motif, ms) {
        return new Promise((resolve, reject) => {
            const fin = Date.now() + ms;
            const regarder = () => {
                const trouve = this.sortie.match(motif);
                if (trouve) return resolve(trouve);
                if (this.fini) return reject(new Error(`${this.nom} ended:\n${this.sortie}`));
                if (Date.now() >= fin) return reject(new Error(`${this.nom}: no ${motif} within ${ms} ms:\n${this.sortie}`));
                setTimeout(regarder, 50);
            };
            regarder();
        });
    }

    async arreter() {
        if (this.fini) return;
        this.enfant.kill('SIGTERM');
        const minuterie = setTimeout(() => this.enfant.kill('SIGKILL'), 5000);
        await this.fin;
        clearTimeout(minuterie);
    }
}

// The console on a network base port, its page on a free port.
async function lancerConsole(binaire, base) {
    const processus = new Processus('ombrelle-console', binaire, ['--web-port', '0'], {
        CORVIDE_PORT_ESSAI: String(base),
    });
    const trouve = await processus.attendre(/Ombrelle console: (http:\/\/127\.0\.0\.1:\d+\/)/, 20000);
    return { processus, adresse: trouve[1] };
}

// One instance of the built VST3 hosted through JUCE's plug-in hosting, on a
// named track, with a bass note playing at real-time pace.
function lancerInstance(hostcheck, vst3, piste, base) {
    return new Processus(`instance "${piste}"`, hostcheck, [vst3, '--keep-alive', '900', '--track', piste, '--play'], {
        CORVIDE_PORT_ESSAI: String(base),
    });
}

// Chromium with an empty profile of its own, removed when closed.
async function ouvrirNavigateur(executable, { sombre = true, largeur = 1000, hauteur = 700, echelle = 1 } = {}) {
    const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrelle-chromium-'));
    const contexte = await chromium.launchPersistentContext(dossier, {
        executablePath: executable,
        headless: true,
        args: DRAPEAUX_CHROMIUM,
        colorScheme: sombre ? 'dark' : 'light',
        viewport: { width: largeur, height: hauteur },
        deviceScaleFactor: echelle,
        timeout: 60000,
    });
    const page = contexte.pages()[0] || (await contexte.newPage());
    return {
        page,
        async fermer() {
            await contexte.close().catch(() => {});
            fs.rmSync(dossier, { recursive: true, force: true });
        },
    };
}

module.exports = { basePorts, lancerConsole, lancerInstance, ouvrirNavigateur, Processus };
