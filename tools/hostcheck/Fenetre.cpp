/*
 * Opens a plug-in's editor on the desktop and checks, from the screen, that it paints and that its
 * pixels change while audio plays. ouvrirFenetre turns the message loop for half the time, reads
 * the window back with lireEcran and counts its colours. It then runs a Lecture on its own thread
 * for the other half and counts the pixels that differ. Last, it deletes the editor and checks
 * that the instance holds none. enTexte turns the resulting RapportFenetre into lines of text.
 */
#include "tools/hostcheck/Fenetre.h"

#include "tools/hostcheck/Lecture.h"

#include <unordered_map>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#elif JUCE_WINDOWS
#include <windows.h>
#endif

namespace corvide::hote
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// The window as the X server shows it: its own pixels and those of the
// plug-in's window embedded in it, read on a connection of our own.
juce::Image lireEcran(juce::ComponentPeer& pair)
{
    Display* affichage = XOpenDisplay(nullptr);
    if (affichage == nullptr)
        return {};
    const auto fenetre = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(pair.getNativeHandle()));
    juce::Image image;
    XWindowAttributes attributs{};
    if (XGetWindowAttributes(affichage, fenetre, &attributs) != 0 && attributs.map_state == IsViewable)
        if (XImage* x = XGetImage(affichage, fenetre, 0, 0, (unsigned) attributs.width, (unsigned) attributs.height,
                                  AllPlanes, ZPixmap))
        {
            image = juce::Image(juce::Image::RGB, attributs.width, attributs.height, false);
            const auto r = x->red_mask, v = x->green_mask, b = x->blue_mask;
            // Shifts the mask and the pixel right until the mask's lowest bit is set, then scales
            // the field to 0..255. With a 5-bit mask 0x1f, a field of 31 gives 255 and 16 gives
            // 131.
            auto composante = [](unsigned long p, unsigned long masque) {
                if (masque == 0)
                    return (juce::uint8) 0;
                while ((masque & 1) == 0)
                {
                    masque >>= 1;
                    p >>= 1;
                }
                return (juce::uint8)((p & masque) * 255 / masque);
            };
            for (int y = 0; y < attributs.height; ++y)
                for (int i = 0; i < attributs.width; ++i)
                {
                    const auto p = XGetPixel(x, i, y);
                    image.setPixelAt(i, y, juce::Colour(composante(p, r), composante(p, v), composante(p, b)));
                }
            XDestroyImage(x);
        }
    XCloseDisplay(affichage);
    return image;
}
#elif JUCE_WINDOWS
// The window as Windows shows it, children included: the plug-in's own
// window is a child of the host's.
juce::Image lireEcran(juce::ComponentPeer& pair)
{
    const auto fenetre = static_cast<HWND>(pair.getNativeHandle());
    RECT rect{};
    if (!GetClientRect(fenetre, &rect) || rect.right <= 0 || rect.bottom <= 0)
        return {};
    const int l = rect.right, h = rect.bottom;
    juce::Image image;
    // A cache DC, not the window's own: it does not leave the children out.
    HDC source = GetDCEx(fenetre, nullptr, DCX_CACHE);
    HDC memoire = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = l;
    // A negative height gives top-down rows, so row y starts at p[y * l].
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memoire, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr)
    {
        auto ancien = SelectObject(memoire, bitmap);
        if (BitBlt(memoire, 0, 0, l, h, source, 0, 0, SRCCOPY))
        {
            // Ensures the GDI drawing is finished before its bits are read through the pointer.
            GdiFlush();
            image = juce::Image(juce::Image::RGB, l, h, false);
            const auto* p = static_cast<const juce::uint32*>(bits);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < l; ++x)
                {
                    // A 32-bit BI_RGB pixel read as a uint32 has red in bits 16–23, green in 8–15
                    // and blue in 0–7.
                    const auto c = p[y * l + x];
                    image.setPixelAt(x, y,
                                     juce::Colour((juce::uint8)(c >> 16), (juce::uint8)(c >> 8), (juce::uint8) c));
                }
        }
        SelectObject(memoire, ancien);
        DeleteObject(bitmap);
    }
    DeleteDC(memoire);
    ReleaseDC(fenetre, source);
    return image;
}
#else
juce::Image lireEcran(juce::ComponentPeer&)
{
    return {};
}
#endif

// Alpha is dropped, so pixels compare by colour alone.
juce::uint32 rgb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

// Turns the message loop for that long.
void tourner(double secondes)
{
    const auto fin = juce::Time::getMillisecondCounterHiRes() + secondes * 1000.0;
    for (;;)
    {
        const auto reste = fin - juce::Time::getMillisecondCounterHiRes();
        if (reste <= 0.0)
            return;
        // Each turn of the dispatch loop lasts between 1 and 50 ms; with 0.4 ms left, it runs for
        // 1 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(juce::jmax(1, juce::jmin(50, (int) reste)));
    }
}
}  // namespace

RapportFenetre ouvrirFenetre(juce::AudioPluginInstance& instance, double secondes, double frequenceEch, int taille)
{
    RapportFenetre r;
    // The hosting keeps the editor it made as the instance's active one; it
    // goes before the instance does.
    std::unique_ptr<juce::AudioProcessorEditor> editeur(instance.createEditorIfNeeded());
    if (editeur == nullptr)
    {
        r.erreur = "the plug-in gave no editor";
        return r;
    }
    // The wrapper attaches the plug-in's view when it becomes visible with a
    // window of its own under it.
    editeur->setVisible(false);
    editeur->setTopLeftPosition(0, 0);
    editeur->addToDesktop(0);
    editeur->setVisible(true);
    r.largeur = editeur->getWidth();
    r.hauteur = editeur->getHeight();
    auto* pair = editeur->getPeer();
    if (pair == nullptr)
    {
        r.erreur = "the editor did not reach the desktop";
        return r;
    }
    r.ouverte = true;

    tourner(secondes / 2.0);
    const auto avant = lireEcran(*pair);
    if (avant.isValid())
    {
        r.capturee = true;
        std::unordered_map<juce::uint32, int> nombres;
        int commune = 0;
        for (int y = 0; y < avant.getHeight(); ++y)
            for (int x = 0; x < avant.getWidth(); ++x)
                commune = juce::jmax(commune, ++nombres[rgb(avant, x, y)]);
        const auto total = (double) avant.getWidth() * avant.getHeight();
        r.couleurs = (int) nombres.size();
        r.partHorsFond = 1.0 - commune / total;
        r.peinte = r.couleurs >= couleursMin && r.partHorsFond >= partHorsFondMin;
    }

    {
        // The Lecture exists only for this block, so it is gone before the second read of the
        // screen.
        Lecture lecture(instance, frequenceEch, taille);
        lecture.startThread(juce::Thread::Priority::high);
        tourner(secondes / 2.0);
    }
    const auto apres = lireEcran(*pair);
    // Pixels are compared only when both reads exist and are the same size. Otherwise
    // pixelsChanges keeps the value it already had, and enTexte reports a negative value as not
    // read back.
    if (r.capturee && apres.isValid() && apres.getBounds() == avant.getBounds())
    {
        r.pixelsChanges = 0;
        for (int y = 0; y < avant.getHeight(); ++y)
            for (int x = 0; x < avant.getWidth(); ++x)
                r.pixelsChanges += rgb(avant, x, y) != rgb(apres, x, y) ? 1 : 0;
        r.rafraichie = r.pixelsChanges > 0;
    }

    // Deleted while still on the desktop, as a host closes its window: the
    // wrapper takes its embedding apart while the window it lives in exists,
    // and the window goes last.
    editeur.reset();
    // True only when deleting the editor left the instance with no active editor.
    r.fermee = instance.getActiveEditor() == nullptr;
    return r;
}

juce::String enTexte(const RapportFenetre& r)
{
    if (!r.ouverte)
        return "window: NOT OPENED (" + r.erreur + ")\n";
    juce::String t;
    t << "window: opened, " << r.largeur << " x " << r.hauteur << "\n";
    if (!r.capturee)
        t << "window painted: NOT READ BACK from the screen\n";
    else
        t << "window painted: " << (r.peinte ? "yes" : "NO") << " (" << r.couleurs << " colours, "
          << juce::String(100.0 * r.partHorsFond, 1) << " % of the pixels away from the commonest)\n";
    if (r.pixelsChanges < 0)
        t << "window under a note: NOT READ BACK from the screen\n";
    else
        t << "window under a note: " << (r.rafraichie ? "updated" : "NOT UPDATED") << " (" << r.pixelsChanges
          << " pixels changed)\n";
    t << "window closed: " << (r.fermee ? "yes" : "NO, the instance still holds an editor") << "\n";
    return t;
}
}  // namespace corvide::hote
