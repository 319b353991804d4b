#pragma once

namespace corvide::hote
{
// A bare X server, with no window manager, lacks the window manager's atoms,
// which the toolkit (the program's and the plug-in's) only looks up and then
// uses as they are. This makes them, as a desktop's window manager has, and
// keeps its connection open for its life: the server forgets them when its
// last client leaves. Made before the toolkit opens its own connection.
// Nothing to do outside X.
class AtomesDuBureau
{
public:
    AtomesDuBureau();
    ~AtomesDuBureau();
    AtomesDuBureau(const AtomesDuBureau&) = delete;
    AtomesDuBureau& operator=(const AtomesDuBureau&) = delete;

private:
    void* affichage = nullptr;
};
}  // namespace corvide::hote
