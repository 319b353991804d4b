'use strict';
// The console's picture for the README: the console with two instances of
// the built VST3 playing, photographed in Debian's chromium.
//
//   node photo.cjs OUT.png dark|light
// with OMBRELLE_CONSOLE, OMBRELLE_HOSTCHECK, OMBRELLE_VST3, OMBRELLE_CHROMIUM
// and NODE_PATH set as scripts/console-snapshot.sh sets them.

const montage = require('./banc.cjs');

async function principal() {
    const [sortie, theme = 'dark'] = process.argv.slice(2);
    if (!sortie || !['dark', 'light'].includes(theme)) throw new Error('usage: node photo.cjs OUT.png dark|light');
    const env = process.env;
    // The network's own base port, as a producer would see it, when free.
    const base = await montage.basePorts(47860);
    const processus = [];
    let navigateur = null;
    try {
        const { processus: console_, adresse } = await montage.lancerConsole(env.OMBRELLE_CONSOLE, base);
        processus.push(console_);
        for (const piste of ['Basse 808', 'Sub drop'])
            processus.push(montage.lancerInstance(env.OMBRELLE_HOSTCHECK, env.OMBRELLE_VST3, piste, base));

        navigateur = await montage.ouvrirNavigateur(env.OMBRELLE_CHROMIUM, {
            sombre: theme === 'dark', largeur: 960, hauteur: 480, echelle: 1,
        });
        const { page } = navigateur;
        await page.goto(adresse);
        await page.waitForFunction(() => {
            const pistes = [...document.querySelectorAll('.carte .piste')].map((e) => e.textContent);
            return pistes.length === 2 && pistes.includes('Basse 808') && pistes.includes('Sub drop');
        }, null, { timeout: 90000 });

        // A producer's settings on the second track: more drive, mostly odd,
        // set through the page as a producer would.
        const reglages = { drive: 0.72, caractere: 0.7, ton: 0.35 };
        const sub = page.locator('.carte').filter({ has: page.getByText('Sub drop', { exact: true }) });
        for (const [id, valeur] of Object.entries(reglages)) {
            const curseur = sub.locator(`input[data-parametre="${id}"]`);
            const cadre = await curseur.boundingBox();
            await page.mouse.click(cadre.x + 7 + valeur * (cadre.width - 14), cadre.y + cadre.height / 2);
        }
        await page.waitForFunction(() => [...document.querySelectorAll('.mesure')].every((e) => Number(e.dataset.db) > -60)
            && ![...document.querySelectorAll('.parametre')].some((e) => e.classList.contains('en-cours')),
        null, { timeout: 90000 });
        await page.mouse.move(0, 0);
        await page.screenshot({ path: sortie });
        console.log(`${sortie} written`);
    } finally {
        if (navigateur) await navigateur.fermer();
        for (const p of processus) await p.arreter();
    }
}

principal().catch((erreur) => {
    console.error(erreur);
    process.exit(1);
});
