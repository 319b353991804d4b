'use strict';
// The console in a real browser: the console, two instances of the built VST3
// hosted through JUCE's plug-in hosting with audio playing, and Debian's
// chromium showing the page.

const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');
const montage = require(path.join(__dirname, '../../../tools/console/navigateur/banc.cjs'));

const ATTENTE_MS = 90000;  // bound of every wait; loading a VST3 on a busy machine is slow
const HOSTILE = '<img src="x" onerror="window.pirate = 1"><script>window.pirate = 1</script>';

// A member on a raw socket: frames as the network writes them.
function trame(message) {
    const corps = Buffer.from(JSON.stringify(message), 'utf8');
    const entete = Buffer.alloc(8);
    entete.writeUInt32LE(0x434f5256, 0);
    entete.writeInt32LE(corps.length, 4);
    return Buffer.concat([entete, corps]);
}

function membreSimule(port, bonjour) {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.write(trame(bonjour));
    return socket;
}

// Polls a condition on this side until it holds, or fails after ms.
async function attendreQue(condition, ms, raison) {
    const fin = Date.now() + ms;
    while (!condition()) {
        if (Date.now() >= fin) throw new Error(raison());
        await new Promise((r) => setTimeout(r, 20));
    }
}

function besoin(nom) {
    const valeur = process.env[nom];
    if (!valeur) throw new Error(`${nom} is not set`);
    return valeur;
}

async function principal() {
    const base = await montage.basePorts();
    const processus = [];
    let navigateur = null;
    try {
        const { processus: console_, adresse } = await montage.lancerConsole(besoin('OMBRELLE_CONSOLE'), base);
        processus.push(console_);
        const a = montage.lancerInstance(besoin('OMBRELLE_HOSTCHECK'), besoin('OMBRELLE_VST3'), 'Basse 808', base);
        const b = montage.lancerInstance(besoin('OMBRELLE_HOSTCHECK'), besoin('OMBRELLE_VST3'), HOSTILE, base);
        processus.push(a, b);

        navigateur = await montage.ouvrirNavigateur(besoin('OMBRELLE_CHROMIUM'));
        const { page } = navigateur;
        const erreurs = [];
        page.on('pageerror', (e) => erreurs.push(String(e)));
        await page.goto(adresse);

        // Both cards, with their track names, sorted by host program then
        // track; the instances that the host check briefly creates before
        // keeping one alive have come and gone.
        const ordre = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });
        const attendues = ['Basse 808', HOSTILE].sort(ordre.compare);
        await page.waitForFunction((noms) => {
            const pistes = [...document.querySelectorAll('.carte .piste')].map((e) => e.textContent);
            return JSON.stringify(pistes) === JSON.stringify(noms);
        }, attendues, { timeout: ATTENTE_MS });
        const carte = (piste) => page.locator('.carte').filter({ has: page.getByText(piste, { exact: true }) });
        const carteA = carte('Basse 808');
        const carteB = carte(HOSTILE);
        assert.match(await carteA.locator('.numero').textContent(), /^N° \d+$/);
        assert.equal(await carteA.locator('input[type="range"]').count(), 8);
        assert.equal(await carteB.locator('input[type="range"]').count(), 8);

        // The hostile name is shown as text and ran nothing.
        assert.equal(await carteB.locator('.piste').textContent(), HOSTILE);
        assert.equal(await page.locator('.carte img, .carte script').count(), 0);
        assert.equal(await page.evaluate(() => window.pirate), undefined);

        // The input meters move: the instances hear their bass note.
        await page.waitForFunction(() => [...document.querySelectorAll('.mesure.entree')].every((e) => Number(e.dataset.db) > -40),
            null, { timeout: ATTENTE_MS });

        // With the page open the console asks every instance for its live
        // speaker figure, and each card shows it: the phone hears the
        // harmonics of the 55 Hz note.
        await page.waitForFunction(() => [...document.querySelectorAll('.carte .ecoute')]
            .every((e) => /^Téléphone : basse \+\d+,\d dB$/.test(e.textContent)), null, { timeout: ATTENTE_MS });

        // Drag drive on one card: that instance reports its new value, the
        // other keeps its own.
        const driveA = carteA.locator('input[data-parametre="drive"]');
        const texteDrive = (c) => c.locator('.parametre', { has: page.locator('input[data-parametre="drive"]') }).locator('output');
        const texteDriveA = texteDrive(carteA);
        const texteDriveB = texteDrive(carteB);
        const avantA = await texteDriveA.textContent();
        const avantB = await texteDriveB.textContent();
        assert.equal(avantA, avantB);

        const ordres = [];
        page.on('request', (requete) => {
            if (requete.method() === 'POST' && requete.url().endsWith('/regler')) ordres.push(requete.postDataJSON());
        });
        const membreA = Number(await carteA.getAttribute('data-membre'));

        const cadre = await driveA.boundingBox();
        const y = cadre.y + cadre.height / 2;
        const valeurAvant = Number(await driveA.inputValue());
        await page.mouse.move(cadre.x + 7 + valeurAvant * (cadre.width - 14), y);
        await page.mouse.down();
        for (let i = 1; i <= 12; ++i) {
            await page.mouse.move(cadre.x + 7 + (valeurAvant + (0.9 - valeurAvant) * i / 12) * (cadre.width - 14), y);
            await page.waitForTimeout(40);
        }
        await page.mouse.up();
        const glissee = Number(await driveA.inputValue());
        assert.ok(glissee > valeurAvant + 0.3, `drive dragged to ${glissee}`);
        // Orders went to that instance's drive only, and the last one carries
        // the value at release. (How many left depends on the pace of the
        // moves, at most one per 100 ms while the slider moves: printed only.)
        await attendreQue(() => ordres.length > 0 && ordres[ordres.length - 1].valeur === glissee, ATTENTE_MS,
            () => `last order ${JSON.stringify(ordres[ordres.length - 1])}, released at ${glissee}`);
        for (const o of ordres) assert.deepEqual(Object.keys(o).sort(), ['membre', 'parametre', 'valeur']);
        assert.ok(ordres.every((o) => o.membre === membreA && o.parametre === 'drive'));
        console.log(`${ordres.length} orders sent for a drag of 12 moves`);
        await page.waitForFunction(([element, avant]) => element.textContent !== avant,
            [await texteDriveA.elementHandle(), avantA], { timeout: ATTENTE_MS });
        // Half a second after the release the slider shows the instance's own
        // value, which is the one dragged to.
        await page.waitForFunction(([element, cible]) => Math.abs(Number(element.value) - cible) < 0.02,
            [await driveA.elementHandle(), glissee], { timeout: ATTENTE_MS });
        assert.equal(await texteDriveB.textContent(), avantB);

        // The keyboard sets it too: Home sends the bottom of the range.
        await driveA.focus();
        await page.keyboard.press('Home');
        await page.waitForFunction((element) => element.textContent === '0 %', await texteDriveA.elementHandle(),
            { timeout: ATTENTE_MS });
        assert.equal(await texteDriveB.textContent(), avantB);

        // A step taken by assistive technology (a change without keys or
        // pointer) is sent and settles on the instance's answer.
        const mixA = carteA.locator('input[data-parametre="mix"]');
        await mixA.evaluate((element) => {
            element.value = '0.5';
            element.dispatchEvent(new Event('input', { bubbles: true }));
            element.dispatchEvent(new Event('change', { bubbles: true }));
        });
        await page.waitForFunction((element) => element.parentElement.querySelector('output').textContent === '50 %'
            && !element.parentElement.classList.contains('en-cours'), await mixA.elementHandle(), { timeout: ATTENTE_MS });

        // Cards go by host program first: a member on another host whose
        // name sorts first comes first, whatever its track. Its one report
        // moves its meter, which falls back to silence when reports stop.
        const simule = membreSimule(base, {
            type: 'bonjour', id: 'f'.repeat(32), plugin: 'Ombrelle', role: 'plugin', version: '1.0.0',
            piste: 'Zz simulée', logiciel: '0 Hôte simulé',
            parametres: [{ id: 'drive', nom: 'Drive', valeur: 0.4, brut: 40, texte: '40 %', pas: 0 }],
        });
        await page.waitForFunction(() => {
            const premiere = document.querySelector('.carte .piste');
            return premiere && premiere.textContent === 'Zz simulée' && document.querySelectorAll('.carte').length === 3;
        }, null, { timeout: ATTENTE_MS });
        const carteS = carte('Zz simulée');
        simule.write(trame({ type: 'mesures', entree: -6, harmoniques: -20 }));
        await carteS.locator('.mesure.entree .db').filter({ hasText: /dB$/ }).waitFor({ timeout: ATTENTE_MS });
        await page.waitForFunction((element) => element.textContent === '—' && element.parentElement.dataset.db === '-150.0',
            await carteS.locator('.mesure.entree .db').elementHandle(), { timeout: ATTENTE_MS });
        simule.destroy();
        await carteS.waitFor({ state: 'detached', timeout: ATTENTE_MS });

        // Closing one instance removes its card.
        await b.arreter();
        await page.waitForFunction(() => {
            const pistes = [...document.querySelectorAll('.carte .piste')].map((e) => e.textContent);
            return pistes.length === 1 && pistes[0] === 'Basse 808';
        }, null, { timeout: ATTENTE_MS });

        assert.deepEqual(erreurs, []);
        console.log('console in the browser: all checks passed');
    } catch (erreur) {
        for (const p of processus) console.error(`--- ${p.nom}\n${p.sortie}`);
        throw erreur;
    } finally {
        if (navigateur) await navigateur.fermer();
        for (const p of processus) await p.arreter();
    }
}

principal().catch((erreur) => {
    console.error(erreur);
    process.exit(1);
});
