#!/usr/bin/env python3
"""Writes LogoChemins.h: the SVG path text of the logo's icon and wordmark.

The icon is three stacked waves, each the outline of a thick sine-shaped
stroke with round ends. The wordmark is "Ombrelle" drawn from plain geometric
parts (ellipse rings, stems, arches) in a heavy sans-serif: capitals 750 units
tall on the baseline y = 0, ascenders to -816, round overshoot to +16, the
ink running from x = 73 to x = 6112. Outer contours turn clockwise on screen
and counters the other way, so the non-zero fill rule unites overlapping
parts and opens the counters.

Run it from this folder after changing a shape: python3 GenererLogo.py
"""

import math
import os


def nombre(v):
    """Shortest text of a coordinate, at most three decimals."""
    t = "%.3f" % v
    t = t.rstrip("0").rstrip(".")
    return "0" if t in ("-0", "") else t


class Chemin:
    def __init__(self):
        self.morceaux = []

    def m(self, x, y):
        self.morceaux.append("M %s %s" % (nombre(x), nombre(y)))

    def l(self, x, y):
        self.morceaux.append("L %s %s" % (nombre(x), nombre(y)))

    def a(self, rx, ry, grand, sens, x, y):
        self.morceaux.append("A %s %s 0 %d %d %s %s" % (nombre(rx), nombre(ry), grand, sens, nombre(x), nombre(y)))

    def z(self):
        self.morceaux.append("Z")

    def texte(self):
        return " ".join(self.morceaux)


# ---------------------------------------------------------------- the icon

VAGUES = [  # centre y, amplitude, stroke width, cycles from x = 10 to 90
    (70.0, 14.5, 11.0, 1),
    (37.0, 7.25, 7.5, 2),
    (16.0, 3.25, 5.5, 3),
]


def icone():
    c = Chemin()
    for (centre, amplitude, epaisseur, cycles) in VAGUES:
        h = epaisseur / 2
        n = 96 * cycles
        k = 2 * math.pi * cycles / 80.0

        def point(i, cote):
            x = 10.0 + 80.0 * i / n
            y = centre - amplitude * math.sin(k * (x - 10.0))
            pente = -amplitude * k * math.cos(k * (x - 10.0))
            norme = math.hypot(1.0, pente)
            # Normal pointing to the left of the direction of travel (x rising).
            nx, ny = pente / norme, -1.0 / norme
            return x + cote * h * nx, y + cote * h * ny

        x, y = point(0, 1)
        c.m(x, y)
        for i in range(1, n + 1):
            x, y = point(i, 1)
            c.l(x, y)
        # Round end around (90, centre), then the other side back.
        x, y = point(n, -1)
        c.a(h, h, 0, 1, x, y)
        for i in range(n - 1, -1, -1):
            x, y = point(i, -1)
            c.l(x, y)
        x, y = point(0, 1)
        c.a(h, h, 0, 1, x, y)
        c.z()
    return c.texte()


# ------------------------------------------------------------ the wordmark

CAPITALE = 750.0
MONTANTE = 816.0
DEBORD = 16.0
HAUTEUR_X = 560.0
FUT = 188.0          # vertical stems
TRAIT = 150.0        # top and bottom of rounds, arches
ENCRE_DEBUT = 73.0
ENCRE_FIN = 6112.0


def rectangle(c, x0, y0, x1, y1):
    c.m(x0, y0)
    c.l(x1, y0)
    c.l(x1, y1)
    c.l(x0, y1)
    c.z()


def ellipse(c, cx, cy, rx, ry, horaire):
    c.m(cx - rx, cy)
    if horaire:
        c.a(rx, ry, 0, 1, cx + rx, cy)
        c.a(rx, ry, 0, 1, cx - rx, cy)
    else:
        c.a(rx, ry, 0, 0, cx + rx, cy)
        c.a(rx, ry, 0, 0, cx - rx, cy)
    c.z()


def arche(c, a, b, epaule):
    """An upside-down U from x = a to x = b: legs down to the baseline, the
    outer curve reaching the x-height overshoot."""
    cx = (a + b) / 2
    rx = (b - a) / 2
    ry = HAUTEUR_X + DEBORD - epaule
    c.m(a, 0)
    c.l(a, -epaule)
    c.a(rx, ry, 0, 1, b, -epaule)
    c.l(b, 0)
    c.l(b - FUT, 0)
    c.l(b - FUT, -epaule)
    c.a(rx - FUT, ry - TRAIT, 0, 0, a + FUT, -epaule)
    c.l(a + FUT, 0)
    c.z()


EPAULE = 300.0
RX_O = 420.0
RX_BOL = 320.0
LARGEUR_ARCHE = 580.0
LARGEUR_R = 560.0
BOUT_R = 80.0
RX_E = 310.0


def lettre_O(c, x):
    cy = -CAPITALE / 2
    ry = CAPITALE / 2 + DEBORD
    ellipse(c, x + RX_O, cy, RX_O, ry, True)
    ellipse(c, x + RX_O, cy, RX_O - FUT * 1.04, ry - TRAIT * 1.07, False)
    return 2 * RX_O


def lettre_m(c, x):
    rectangle(c, x, -HAUTEUR_X, x + FUT, 0)
    arche(c, x, x + LARGEUR_ARCHE, EPAULE)
    arche(c, x + LARGEUR_ARCHE - FUT, x + 2 * LARGEUR_ARCHE - FUT, EPAULE)
    return 2 * LARGEUR_ARCHE - FUT


def lettre_b(c, x):
    rectangle(c, x, -MONTANTE, x + FUT, 0)
    ry = (HAUTEUR_X + 2 * DEBORD) / 2
    cy = -HAUTEUR_X / 2
    ellipse(c, x + RX_BOL, cy, RX_BOL, ry, True)
    # The counter runs from the stem's inner edge to the bowl's inner right.
    gauche = x + FUT
    droite = x + 2 * RX_BOL - FUT * 1.02
    ellipse(c, (gauche + droite) / 2, cy, (droite - gauche) / 2, ry - TRAIT, False)
    return 2 * RX_BOL


def lettre_r(c, x):
    rectangle(c, x, -HAUTEUR_X, x + FUT, 0)
    cx = x + LARGEUR_R / 2
    rx = LARGEUR_R / 2
    ry = HAUTEUR_X + DEBORD - EPAULE
    rxi, ryi = rx - FUT, ry - TRAIT
    xt = cx + BOUT_R
    yo = -EPAULE - ry * math.sqrt(1 - ((xt - cx) / rx) ** 2)
    yi = -EPAULE - ryi * math.sqrt(1 - ((xt - cx) / rxi) ** 2)
    c.m(x, -EPAULE)
    c.a(rx, ry, 0, 1, xt, yo)
    c.l(xt, yi)
    c.a(rxi, ryi, 0, 0, x + FUT, -EPAULE)
    c.z()
    return xt - x


def lettre_e(c, x):
    rx, ry = RX_E, (HAUTEUR_X + 2 * DEBORD) / 2
    cx, cy = x + rx, -HAUTEUR_X / 2
    rxi, ryi = rx - FUT * 1.02, ry - TRAIT
    barre_haut, barre_bas = -315.0, -195.0
    bout = math.radians(42.0)

    def sur(rx_, ry_, t):
        return cx + rx_ * math.cos(t), cy + ry_ * math.sin(t)

    # Outer contour: from the terminal round the bowl to the bar's underside.
    t_barre_ext = math.asin((barre_bas - cy) / ry)
    t_barre_int = math.asin((barre_bas - cy) / ryi)
    t_bout_int = math.radians(48.0)
    c.m(*sur(rx, ry, bout))
    c.a(rx, ry, 1, 1, *sur(rx, ry, t_barre_ext))
    c.l(*sur(rxi, ryi, math.pi - t_barre_int))
    c.a(rxi, ryi, 0, 0, *sur(rxi, ryi, t_bout_int))
    c.z()
    # The eye above the bar, turning the other way.
    t_oeil = math.asin((barre_haut - cy) / ryi)
    c.m(*sur(rxi, ryi, t_oeil))
    c.a(rxi, ryi, 0, 0, *sur(rxi, ryi, math.pi - t_oeil))
    c.z()
    return 2 * rx


def lettre_l(c, x):
    rectangle(c, x, -MONTANTE, x + FUT, 0)
    return FUT


LETTRES = [lettre_O, lettre_m, lettre_b, lettre_r, lettre_e, lettre_l, lettre_l, lettre_e]


def mot():
    # Measure first, then spread the letters evenly over the ink width.
    largeurs = [f(Chemin(), 0.0) for f in LETTRES]
    espace = (ENCRE_FIN - ENCRE_DEBUT - sum(largeurs)) / (len(LETTRES) - 1)
    c = Chemin()
    x = ENCRE_DEBUT
    for f, largeur in zip(LETTRES, largeurs):
        f(c, x)
        x += largeur + espace
    return c.texte()


def ecrire():
    ici = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(ici, "LogoChemins.h"), "w", encoding="utf-8") as f:
        f.write("#pragma once\n\n")
        f.write("// Written by GenererLogo.py: the SVG path text of the logo's two shapes.\n\n")
        f.write("namespace corvide::logo\n{\n")
        for nom, texte in (("cheminIcone", icone()), ("cheminMot", mot())):
            f.write("inline constexpr const char* %s =\n" % nom)
            morceaux = texte.split(" ")
            ligne = ""
            for m in morceaux:
                if len(ligne) + len(m) + 1 > 96:
                    f.write('    "%s "\n' % ligne)
                    ligne = ""
                ligne = m if not ligne else ligne + " " + m
            f.write('    "%s";\n\n' % ligne)
        f.write("} // namespace corvide::logo\n")


if __name__ == "__main__":
    ecrire()
