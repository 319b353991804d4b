// The console's page: one card per linked instance, fed by the console's
// event stream, and sliders that send "regler" orders back.
//
// Every text that comes from the network reaches the page through
// textContent or an attribute, never as markup.
'use strict';

(() => {
    // Orders while a slider moves: at most one per this many milliseconds.
    const INTERVALLE_ORDRES_MS = 100;
    // After a release the slider keeps the dragged value this long, then shows
    // what the instance reports.
    const MAINTIEN_MS = 500;
    // Instances report their levels every 300 ms while they hear something;
    // a level older than this is silence.
    const MESURES_PERIMEES_MS = 1000;
    // Levels fall back with this time constant and rise at once.
    const RETOUR_S = 0.15;
    const PLANCHER_DB = -150;

    const cartes = new Map();  // member number -> Carte
    const conteneur = document.getElementById('cartes');
    const vide = document.getElementById('vide');
    const etat = document.getElementById('etat');
    const etatTexte = document.getElementById('etat-texte');
    const pied = document.getElementById('pied');
    const modeleCarte = document.getElementById('modele-carte');
    const modeleParametre = document.getElementById('modele-parametre');
    const ordre = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });
    let prochainIdentifiant = 1;
    // The sliders held with the pointer: a release anywhere lets them go, even
    // when it changed nothing and the slider sends no "change".
    const enMain = new Set();
    const lacher = () => { for (const controle of [...enMain]) controle.relacher(false); };
    window.addEventListener('pointerup', lacher);
    window.addEventListener('pointercancel', lacher);
    let relie = false;

    // "−12,3 dB" like the plug-in's window; "—" for silence.
    function texteDb(db) {
        if (db <= -99) return '—';
        const arrondi = Math.round(db * 10) / 10;
        const signe = arrondi > 0 ? '+' : arrondi < 0 ? '\u2212' : '';
        return signe + Math.abs(arrondi).toFixed(1).replace('.', ',') + ' dB';
    }

    class Mesure {
        constructor(element, chute) {
            this.element = element;
            this.remplissage = element.querySelector('.remplissage');
            this.texte = element.querySelector('.db');
            this.chute = chute;  // silence below -99 dB drops at once
            this.cible = PLANCHER_DB;
            this.affiche = PLANCHER_DB;
            this.recu = -Infinity;
            this.texteAffiche = '';
        }

        recevoir(db, maintenant) {
            this.cible = db;
            this.recu = maintenant;
        }

        avancer(maintenant, dt) {
            const cible = maintenant - this.recu > MESURES_PERIMEES_MS ? PLANCHER_DB : this.cible;
            if (cible > this.affiche) this.affiche = cible;
            else if (this.chute && cible < -99) this.affiche = PLANCHER_DB;
            else this.affiche += (cible - this.affiche) * (1 - Math.exp(-dt / RETOUR_S));
            if (this.affiche < -149) this.affiche = PLANCHER_DB;

            const part = Math.min(1, Math.max(0, (this.affiche + 60) / 60));
            this.remplissage.style.width = (part * 100).toFixed(2) + '%';
            this.element.dataset.db = this.affiche.toFixed(1);
            const texte = texteDb(this.affiche);
            if (texte !== this.texteAffiche) {
                this.texteAffiche = texte;
                this.texte.textContent = texte;
            }
        }
    }

    class Controle {
        constructor(carte, parametre) {
            this.carte = carte;
            this.id = parametre.id;
            this.element = modeleParametre.content.firstElementChild.cloneNode(true);
            this.nom = this.element.querySelector('.nom');
            this.valeur = this.element.querySelector('.valeur');
            this.curseur = this.element.querySelector('input');
            const identifiant = 'reglage-' + prochainIdentifiant++;
            this.curseur.id = identifiant;
            this.nom.htmlFor = identifiant;
            this.valeur.htmlFor = identifiant;
            this.curseur.dataset.parametre = parametre.id;

            this.distant = parametre;
            this.glisse = false;
            this.touche = false;  // a key is down on the slider
            this.bougeParTouche = false;
            this.relacheA = -Infinity;
            this.aEnvoyer = null;
            this.final = false;
            this.enVol = false;
            this.dernierEnvoi = -Infinity;
            this.minuterie = null;
            this.maintien = null;

            this.curseur.addEventListener('pointerdown', () => {
                this.glisse = true;
                enMain.add(this);
                this.marquer();
            });
            this.curseur.addEventListener('input', () => {
                if (this.touche) this.bougeParTouche = true;
                this.montrerCurseur(Number(this.curseur.value));
                this.marquer();
                this.envoyer(Number(this.curseur.value), false);
            });
            // The release of a drag, or a step of assistive technology. With
            // the keyboard every step is a change too: a held key is let go
            // with the key itself.
            this.curseur.addEventListener('change', () => { if (!this.touche) this.relacher(true); });
            this.curseur.addEventListener('keydown', () => { this.touche = true; });
            const lacherTouche = () => {
                if (!this.touche) return;
                this.touche = false;
                if (this.bougeParTouche) this.relacher(true);
                this.bougeParTouche = false;
            };
            this.curseur.addEventListener('keyup', lacherTouche);
            this.curseur.addEventListener('blur', lacherTouche);

            this.recevoir(parametre);
        }

        marquer() {
            this.element.classList.add('en-cours');
        }

        relacher(valeurFinale) {
            this.glisse = false;
            enMain.delete(this);
            this.relacheA = performance.now();
            if (valeurFinale) this.envoyer(Number(this.curseur.value), true);
            clearTimeout(this.maintien);
            this.maintien = setTimeout(() => this.montrerInstance(), MAINTIEN_MS);
        }

        recevoir(parametre) {
            this.distant = parametre;
            this.nom.textContent = parametre.nom || parametre.id;
            this.curseur.setAttribute('aria-label', (parametre.nom || parametre.id) + ', ' + this.carte.libelle());
            if (parametre.pas > 1 && parametre.pas <= 1000) this.curseur.step = String(1 / (parametre.pas - 1));
            else this.curseur.step = '0.001';
            this.montrerInstance();
        }

        // What the instance last reported, unless the producer holds the slider.
        montrerInstance() {
            if (this.glisse || this.touche || performance.now() - this.relacheA < MAINTIEN_MS) return;
            this.element.classList.remove('en-cours');
            this.montrerCurseur(this.distant.valeur);
            this.valeur.textContent = this.distant.texte;
            this.curseur.setAttribute('aria-valuetext', this.distant.texte);
        }

        montrerCurseur(valeur) {
            this.curseur.value = String(valeur);
            this.curseur.style.setProperty('--p', (Number(this.curseur.value) * 100).toFixed(2) + '%');
        }

        // Orders leave one at a time, so the last one sent is the last one
        // applied; while the slider moves they are spaced out, and the value
        // at release always goes.
        envoyer(valeur, final) {
            this.aEnvoyer = valeur;
            this.final = this.final || final;
            if (this.enVol) return;
            if (this.final) {
                clearTimeout(this.minuterie);
                this.minuterie = null;
                this.partir();
                return;
            }
            if (this.minuterie !== null) return;
            const attente = Math.max(0, this.dernierEnvoi + INTERVALLE_ORDRES_MS - performance.now());
            this.minuterie = setTimeout(() => { this.minuterie = null; this.partir(); }, attente);
        }

        partir() {
            if (this.aEnvoyer === null) return;
            const valeur = this.aEnvoyer;
            this.aEnvoyer = null;
            this.final = false;
            this.enVol = true;
            this.dernierEnvoi = performance.now();
            fetch('/regler', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ membre: this.carte.membre, parametre: this.id, valeur }),
            }).catch(() => {}).finally(() => {
                this.enVol = false;
                if (this.aEnvoyer !== null) this.envoyer(this.aEnvoyer, this.final);
            });
        }
    }

    const NOMS_HAUT_PARLEURS = { phone: 'Téléphone', laptop: 'Ordinateur portable', earbuds: 'Écouteurs' };

    class Carte {
        constructor(membre) {
            this.membre = membre;
            this.element = modeleCarte.content.firstElementChild.cloneNode(true);
            this.element.dataset.membre = String(membre);
            this.piste = this.element.querySelector('.piste');
            this.logiciel = this.element.querySelector('.logiciel');
            this.element.querySelector('.numero').textContent = 'N° ' + membre;
            this.zoneParametres = this.element.querySelector('.parametres');
            this.mesures = {
                entree: new Mesure(this.element.querySelector('.mesure.entree'), false),
                harmoniques: new Mesure(this.element.querySelector('.mesure.harmoniques'), true),
            };
            this.controles = new Map();
            this.cle = { logiciel: '', piste: '' };
        }

        libelle() {
            return this.cle.piste || 'piste sans nom';
        }

        // The instance's live speaker figure: "Téléphone : basse +5,6 dB",
        // or a dash while it has none (silence, or an older instance).
        montrerEcoute(db, modele) {
            const zone = this.element.querySelector('.ecoute');
            const nombre = typeof db === 'number' && Number.isFinite(db) ? db : null;
            zone.classList.toggle('vide', nombre === null);
            if (nombre === null) {
                zone.textContent = '—';
                return;
            }
            const nom = NOMS_HAUT_PARLEURS[modele] || 'Haut-parleur';
            const arrondi = Math.round(nombre * 10) / 10;
            const signe = arrondi > 0 ? '+' : arrondi < 0 ? '−' : '';
            zone.textContent = nom + ' : basse ' + signe + Math.abs(arrondi).toFixed(1).replace('.', ',') + ' dB';
        }

        recevoir(instance) {
            this.cle = { logiciel: instance.logiciel, piste: instance.piste };
            this.piste.textContent = instance.piste || 'Piste sans nom';
            this.piste.classList.toggle('sans-nom', !instance.piste);
            this.piste.title = instance.piste;
            this.logiciel.textContent = instance.logiciel || 'Logiciel inconnu';
            this.element.dataset.id = instance.id;

            const ids = instance.parametres.map((p) => p.id);
            if (ids.join('\n') !== [...this.controles.keys()].join('\n')) {
                this.controles.clear();
                this.zoneParametres.replaceChildren();
                for (const parametre of instance.parametres) {
                    const controle = new Controle(this, parametre);
                    this.controles.set(parametre.id, controle);
                    this.zoneParametres.append(controle.element);
                }
            } else {
                for (const parametre of instance.parametres) this.controles.get(parametre.id).recevoir(parametre);
            }
        }
    }

    function comparer(a, b) {
        return ordre.compare(a.cle.logiciel, b.cle.logiciel) || ordre.compare(a.cle.piste, b.cle.piste)
            || a.membre - b.membre;
    }

    // Cards by host program, then track; moved only when the order changes,
    // so a slider in use keeps its focus.
    function ranger() {
        const triees = [...cartes.values()].sort(comparer);
        triees.forEach((carte, rang) => {
            if (conteneur.children[rang] !== carte.element) conteneur.insertBefore(carte.element, conteneur.children[rang] || null);
        });
        vide.hidden = cartes.size > 0;
        majEtat();
    }

    function majEtat() {
        etat.classList.toggle('relie', relie);
        etat.classList.toggle('perdu', !relie);
        if (!relie) {
            etatTexte.textContent = 'Console injoignable : nouvel essai…';
            return;
        }
        const n = cartes.size;
        etatTexte.textContent = n === 0 ? 'Aucune instance reliée' : n === 1 ? '1 instance reliée' : n + ' instances reliées';
    }

    function lire(evenement) {
        try {
            return JSON.parse(evenement.data);
        } catch (erreur) {
            return null;
        }
    }

    // The stream reconnects by itself when the console restarts; a refusal
    // (too many pages open) closes it for good, so it is opened again later.
    function ouvrir() {
        const source = new EventSource('/evenements');
        source.addEventListener('open', () => { relie = true; majEtat(); });
        source.addEventListener('error', () => {
            relie = false;
            majEtat();
            if (source.readyState === EventSource.CLOSED) setTimeout(ouvrir, 3000);
        });
        source.addEventListener('debut', surDebut);
        source.addEventListener('instance', surInstance);
        source.addEventListener('depart', surDepart);
        source.addEventListener('mesures', surMesures);
    }

    function surDebut(evenement) {
        const debut = lire(evenement);
        relie = true;
        for (const carte of cartes.values()) carte.element.remove();
        cartes.clear();
        if (debut && debut.port) pied.textContent = 'Réseau des instances sur 127.0.0.1:' + debut.port;
        ranger();
    }

    function surInstance(evenement) {
        const instance = lire(evenement);
        if (!instance || !Number.isInteger(instance.membre) || !Array.isArray(instance.parametres)) return;
        let carte = cartes.get(instance.membre);
        if (!carte) {
            carte = new Carte(instance.membre);
            cartes.set(instance.membre, carte);
        }
        carte.recevoir(instance);
        ranger();
    }

    function surDepart(evenement) {
        const depart = lire(evenement);
        const carte = depart && cartes.get(depart.membre);
        if (!carte) return;
        carte.element.remove();
        cartes.delete(depart.membre);
        ranger();
    }

    function surMesures(evenement) {
        const mesures = lire(evenement);
        if (!Array.isArray(mesures)) return;
        const maintenant = performance.now();
        for (const mesure of mesures) {
            const carte = cartes.get(mesure.membre);
            if (!carte) continue;
            carte.mesures.entree.recevoir(Number(mesure.entree), maintenant);
            carte.mesures.harmoniques.recevoir(Number(mesure.harmoniques), maintenant);
            carte.montrerEcoute(mesure.ecoute, mesure.modeleEcoute);
        }
    }

    let precedent = performance.now();
    function animer(maintenant) {
        const dt = Math.min(0.2, Math.max(0, (maintenant - precedent) / 1000));
        precedent = maintenant;
        for (const carte of cartes.values()) {
            carte.mesures.entree.avancer(maintenant, dt);
            carte.mesures.harmoniques.avancer(maintenant, dt);
        }
        requestAnimationFrame(animer);
    }
    requestAnimationFrame(animer);
    majEtat();
    ouvrir();
})();
