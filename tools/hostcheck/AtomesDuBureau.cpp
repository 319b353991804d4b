/*
 * Interns the window manager's atoms on a display connection kept open for the object's lifetime.
 * Without a display it does nothing, and outside X both members do nothing.
 */
#include "tools/hostcheck/AtomesDuBureau.h"

#include <initializer_list>

#if defined(__linux__) || defined(__FreeBSD__)
#include <X11/Xlib.h>
#endif

namespace corvide::hote
{
#if defined(__linux__) || defined(__FreeBSD__)
AtomesDuBureau::AtomesDuBureau()
{
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return;
    for (const char* nom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom(d, nom, False);
    // XSync waits until the server has processed every request, so the atoms exist before anything
    // else connects.
    XSync(d, False);
    affichage = d;
}

AtomesDuBureau::~AtomesDuBureau()
{
    if (affichage != nullptr)
        XCloseDisplay(static_cast<Display*>(affichage));
}
#else
AtomesDuBureau::AtomesDuBureau() = default;
AtomesDuBureau::~AtomesDuBureau() = default;
#endif
}  // namespace corvide::hote
