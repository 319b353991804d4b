/*
 * Serves the console over HTTP on loopback, with one thread for every request and short reply and
 * a pool of threads for event streams. boucle waits on the listening socket and on every
 * Connexion, and avancer moves each one through reading, writing, draining and done. repondre
 * turns the parsed request into bytes through traiter, which checks Host and Origin before routing
 * to the page's files, to regler or to the event stream. A stream request hands its socket, under
 * verrouFlux, to fluxARemettre, where a servirFlux thread takes it and diffuser writes the
 * Seance's events until the page leaves or arret is set. ouvrir binds first and then starts the
 * threads; arreter sets arret, wakes every waiter and joins every thread before dropping the
 * listener.
 */
#include "tools/console/ServeurWeb.h"

#include "tools/console/Page.h"
#include "tools/console/Palette.h"
#include "network/Prise.h"
#include "network/Reseau.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace corvide::console
{
namespace prise = reseau::prise;

namespace
{
using Horloge = std::chrono::steady_clock;

// Nothing the page needs comes from elsewhere, and no script runs but the
// page's own file: a text that slipped through as markup would stay inert.
constexpr const char* politique = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// After its reply, a connection's remaining bytes are read and dropped for a
// while, up to this much, so that closing it does not reset the connection
// before the client has read the reply.
constexpr int delaiFermetureMs = 1000;
constexpr size_t videMax = 65536;
// The longest one wait of the serving thread, so that it sees a stop soon.
constexpr int battementMs = 50;

// The reason phrase for the status line. A status with no case here gets "Error", so a new status
// used elsewhere needs its case, or its line reads as "HTTP/1.1 429 Error".
const char* libelle(int statut)
{
    switch (statut)
    {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Builds the status line and the headers common to every reply, but not the blank line that ends
// them: callers append Content-Length or nothing, then "\r\n". Content-Type is left out when the
// type is empty, as for a 204.
std::string tete(int statut, const std::string& type, const std::string& autres)
{
    std::string texte = "HTTP/1.1 " + std::to_string(statut) + " " + libelle(statut) + "\r\n";
    if (!type.empty())
        texte += "Content-Type: " + type + "\r\n";
    texte += "Content-Security-Policy: " + std::string(politique) + "\r\n";
    texte += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nCache-Control: no-store\r\n";
    texte += autres;
    // One request per connection: an idle kept-alive connection would hold a
    // place that an order needs.
    texte += "Connection: close\r\n";
    return texte;
}

// Milliseconds left until echeance, clamped to [0, battementMs]: a deadline 2 s away gives 50, one
// already past gives 0. A wait therefore never outlasts a heartbeat and is never negative.
int resteMs(Horloge::time_point echeance)
{
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Horloge::now()).count();
    return static_cast<int>(std::clamp<long long>(reste, 0, battementMs));
}
}  // namespace

// A reply not yet turned into bytes. When flux is set, repondre writes nothing and hands the
// socket to a stream thread.
struct ServeurWeb::Reponse
{
    int statut = 200;
    std::string type;
    std::string corps;
    std::string autres;  // headers beyond the common ones
    bool flux = false;   // the event stream takes the connection over

    static Reponse contenu(int statut, const char* type, std::string corps)
    {
        Reponse reponse;
        reponse.statut = statut;
        reponse.type = type;
        reponse.corps = std::move(corps);
        return reponse;
    }

    // A plain-text error reply whose body is the reason followed by a newline.
    static Reponse refus(int statut, const std::string& raison)
    {
        return contenu(statut, "text/plain; charset=utf-8", raison + "\n");
    }
};

// One connection's state on the serving thread. It stays in lecture until the request is whole or
// refused, then in ecriture while sortie goes out (ecrits counts the bytes sent). In fermeture the
// client's leftover bytes are drained (vides counts them), and at finie boucle drops the
// connection. echeance is the deadline of the current step.
struct ServeurWeb::Connexion
{
    enum class Etape
    {
        lecture,
        ecriture,
        fermeture,
        finie
    };

    // echeance starts delaiRequeteMs after the accept, so the whole request must arrive within it,
    // however slowly its bytes come in.
    explicit Connexion(std::unique_ptr<juce::StreamingSocket> s)
        : socket(std::move(s)), echeance(Horloge::now() + std::chrono::milliseconds(delaiRequeteMs))
    {}

    std::unique_ptr<juce::StreamingSocket> socket;
    Etape etape = Etape::lecture;
    Horloge::time_point echeance;
    LecteurRequete lecteur;
    std::string sortie;
    size_t ecrits = 0;
    size_t vides = 0;
};

ServeurWeb::ServeurWeb(Seance& s, std::function<bool(int, const juce::var&)> e) : seance(s), envoyer(std::move(e)) {}

ServeurWeb::~ServeurWeb()
{
    arreter();
}

// Stops any earlier serving first, so a second call rebinds. arret is cleared only afterwards,
// because arreter sets it. With port 0, getBoundPort reports the port the system chose.
bool ServeurWeb::ouvrir(int port)
{
    arreter();
    arret = false;
    auto socket = std::make_unique<juce::StreamingSocket>();
    if (!socket->createListener(port, "127.0.0.1"))
        return false;
    portOuvert = socket->getBoundPort();
    if (portOuvert <= 0)
        return false;
    // Non-blocking, so that waitForNextConnection in boucle returns null when no connection is
    // waiting, which ends the accept loop.
    prise::rendreNonBloquante(*socket);
    ecoute = std::move(socket);

    try
    {
        // If a thread cannot start, arreter joins only those already started: fil is joined only
        // when joinable, and filsFlux holds only the threads that were made.
        fil = std::thread([this] { boucle(); });
        for (int i = 0; i < fluxMax; ++i)
            filsFlux.emplace_back([this] { servirFlux(); });
    }
    catch (const std::system_error&)
    {
        arreter();
        return false;
    }
    return true;
}

// arret is set under verrouFlux, so a servirFlux thread between testing its predicate and waiting
// cannot miss the notify. seance.reveiller is called so that diffuser threads blocked in
// seance.attendre see the stop. Sockets still queued in fluxARemettre are closed by the clear.
void ServeurWeb::arreter()
{
    {
        const std::lock_guard<std::mutex> garde(verrouFlux);
        arret = true;
    }
    fluxEnAttente.notify_all();
    seance.reveiller();
    if (fil.joinable())
        fil.join();
    for (auto& f : filsFlux)
        f.join();
    filsFlux.clear();
    fluxARemettre.clear();
    ecoute.reset();
}

std::string ServeurWeb::adresse() const
{
    return "http://127.0.0.1:" + std::to_string(portOuvert) + "/";
}

// Each turn waits on the listener and on every connection, for at most a heartbeat or the nearest
// deadline. It then advances those that are ready or expired, removes the finished ones and
// accepts new ones. The listener sits at index 0, so attentes[i + 1] belongs to connexions[i]; the
// erase comes only after the advance loop, which keeps that pairing intact while it runs.
void ServeurWeb::boucle()
{
    std::vector<std::unique_ptr<Connexion>> connexions;
    std::vector<prise::Attente> attentes;
    while (!arret.load())
    {
        attentes.clear();
        attentes.push_back({ecoute.get(), false, false});
        int attente = battementMs;
        for (const auto& c : connexions)
        {
            // A connection is asked for writability only while its reply is being sent; otherwise
            // the wait is on its incoming bytes.
            attentes.push_back({c->socket.get(), c->etape == Connexion::Etape::ecriture, false});
            attente = std::min(attente, resteMs(c->echeance));
        }
        prise::attendre(attentes, attente);

        for (size_t i = 0; i < connexions.size(); ++i)
            if (attentes[i + 1].prete || Horloge::now() >= connexions[i]->echeance)
                avancer(*connexions[i]);
        connexions.erase(std::remove_if(connexions.begin(), connexions.end(),
                                        [](const auto& c) { return c->etape == Connexion::Etape::finie; }),
                         connexions.end());

        // New connections are accepted only on a turn where the listener reported one ready.
        if (!attentes[0].prete)
            continue;
        // A few at a time, so that a storm of connections does not keep
        // those already here from being served.
        for (int accueillies = 0; accueillies < 16; ++accueillies)
        {
            auto* nouveau = ecoute->waitForNextConnection();
            if (nouveau == nullptr)
                break;
            std::unique_ptr<juce::StreamingSocket> socket(nouveau);
            prise::rendreNonBloquante(*socket);
            // At connexionsMax one connection goes before the new one is added, so the count never
            // goes past the limit.
            if (static_cast<int>(connexions.size()) >= connexionsMax)
            {
                // The oldest that is not being answered goes: one still
                // reading its request is the most likely to be stalling, one
                // whose reply has gone has had what it asked for. Failing
                // those, the oldest reply under way.
                auto plusVieille = std::find_if(connexions.begin(), connexions.end(),
                                                [](const auto& c) { return c->etape != Connexion::Etape::ecriture; });
                // New connections are pushed at the back, so find_if finds the oldest connection
                // that is not writing, and begin() is the oldest of all.
                connexions.erase(plusVieille != connexions.end() ? plusVieille : connexions.begin());
            }
            connexions.push_back(std::make_unique<Connexion>(std::move(socket)));
        }
    }
}

// Moves one connection on as far as it can go without waiting. boucle calls it when the socket is
// ready or the deadline has passed. expiree is taken once, on entry, and each step uses it to
// decide whether to give up.
void ServeurWeb::avancer(Connexion& c)
{
    const bool expiree = Horloge::now() >= c.echeance;
    switch (c.etape)
    {
        case Connexion::Etape::lecture:
        {
            char octets[4096];
            while (c.lecteur.etat() == LecteurRequete::Etat::incomplete)
            {
                // Reads no more than the buffer holds and no more than the reader says it will
                // still take.
                const auto n = prise::lire(*c.socket, octets, std::min(sizeof(octets), c.lecteur.aPrendre()));
                if (n == prise::rienPourLInstant)
                    break;
                if (n <= 0)
                {
                    // The client went away, or broke the connection.
                    c.etape = Connexion::Etape::finie;
                    return;
                }
                c.lecteur.ajouter(octets, static_cast<size_t>(n));
            }
            // A request still incomplete when its deadline passes falls through to repondre, which
            // answers it with 408.
            if (c.lecteur.etat() == LecteurRequete::Etat::incomplete && !expiree)
                return;
            repondre(c);
            // The reply starts going out at once instead of on the next turn of boucle. A stream
            // hand-over leaves the connection finie, so nothing is written here.
            if (c.etape == Connexion::Etape::ecriture)
                avancer(c);
            return;
        }
        case Connexion::Etape::ecriture:
        {
            while (c.ecrits < c.sortie.size())
            {
                const auto n = prise::ecrire(*c.socket, c.sortie.data() + c.ecrits, c.sortie.size() - c.ecrits);
                if (n == prise::rompue)
                {
                    c.etape = Connexion::Etape::finie;
                    return;
                }
                if (n == 0)
                    break;
                c.ecrits += static_cast<size_t>(n);
            }
            // A partly sent reply waits for the next writability, unless its deadline has passed,
            // in which case the connection is dropped.
            if (c.ecrits < c.sortie.size())
            {
                if (expiree)
                    c.etape = Connexion::Etape::finie;
                return;
            }
            // The reply's memory is freed. echeance is reset so that the drain lasts at most
            // delaiFermetureMs.
            c.sortie = {};
            prise::finirEcriture(*c.socket);
            c.etape = Connexion::Etape::fermeture;
            c.echeance = Horloge::now() + std::chrono::milliseconds(delaiFermetureMs);
            return;
        }
        case Connexion::Etape::fermeture:
        {
            char octets[4096];
            for (;;)
            {
                const auto n = prise::lire(*c.socket, octets, sizeof(octets));
                if (n == prise::rienPourLInstant)
                    break;
                // The drain ends when the peer closes, on an error, or once more than videMax
                // bytes have been drained. For example, a client that sends 70000 bytes after its
                // request is cut at the read that takes the total past 65536.
                if (n <= 0 || (c.vides += static_cast<size_t>(n)) > videMax)
                {
                    c.etape = Connexion::Etape::finie;
                    return;
                }
            }
            if (expiree)
                c.etape = Connexion::Etape::finie;
            return;
        }
        case Connexion::Etape::finie:
            return;
    }
}

// Chooses the reply: the reader's own refusal, 408 for a request still incomplete at its deadline,
// otherwise traiter. The reply is then serialized into sortie with its deadline.
void ServeurWeb::repondre(Connexion& c)
{
    Reponse reponse;
    const auto etat = c.lecteur.etat();
    if (etat == LecteurRequete::Etat::refusee)
        reponse = Reponse::refus(c.lecteur.statut(), c.lecteur.raison());
    else if (etat == LecteurRequete::Etat::incomplete)
        reponse = Reponse::refus(408, "Requête trop lente.");
    else
        reponse = traiter(c.lecteur.requete());

    // The socket moves into the queue, leaving this Connexion with a null socket, marked finie for
    // boucle to drop.
    if (reponse.flux)
    {
        {
            const std::lock_guard<std::mutex> garde(verrouFlux);
            fluxARemettre.push_back(std::move(c.socket));
        }
        fluxEnAttente.notify_one();
        c.etape = Connexion::Etape::finie;
        return;
    }

    c.sortie = tete(reponse.statut, reponse.type, reponse.autres);
    // A 204 carries no Content-Length, and regler gives it an empty body.
    if (reponse.statut != 204)
        c.sortie += "Content-Length: " + std::to_string(reponse.corps.size()) + "\r\n";
    c.sortie += "\r\n";
    // HEAD gets the headers, including the body's length, but not the body. The state is checked
    // first because a refused or timed-out request has no requete to ask for its method.
    if (etat != LecteurRequete::Etat::complete || c.lecteur.requete().methode != "HEAD")
        c.sortie += reponse.corps;
    c.etape = Connexion::Etape::ecriture;
    c.echeance = Horloge::now() + std::chrono::milliseconds(delaiEcritureMs);
}

ServeurWeb::Reponse ServeurWeb::traiter(const Requete& requete)
{
    // Every request, before its route: the Host must be this server's own
    // address, and a request from a page must come from this server's page.
    const auto port = std::to_string(portOuvert);
    const auto hote = requete.valeur("host");
    if (requete.nombre("host") != 1 || (hote != "127.0.0.1:" + port && hote != "localhost:" + port))
        return Reponse::refus(421, "Adresse inconnue : la console ne répond qu'à sa propre adresse.");
    const bool lecture = requete.methode == "GET" || requete.methode == "HEAD";
    const auto origine = requete.valeur("origin");
    const bool depuisLaPage = requete.nombre("origin") == 1 && origine == "http://" + hote;
    // A GET or HEAD with no Origin passes, as a browser's navigation does. Any request that
    // carries an Origin, and any other method, must come from the page.
    if ((requete.nombre("origin") > 0 || !lecture) && !depuisLaPage)
        return Reponse::refus(403, "Origine refusée : seule la page de la console peut donner des ordres.");

    for (size_t i = 0; i < nombreFichiersPage; ++i)
    {
        const auto& fichier = fichiersPage[i];
        if (requete.chemin == fichier.adresse && lecture)
            return Reponse::contenu(200, fichier.type,
                                    std::string(reinterpret_cast<const char*>(fichier.octets), fichier.taille));
    }
    if (requete.chemin == "/palette.css" && lecture)
        return Reponse::contenu(200, "text/css; charset=utf-8", feuillePalette());
    if (requete.chemin == "/icone.svg" && lecture)
        return Reponse::contenu(200, "image/svg+xml", icone());

    if (requete.chemin == "/evenements" && requete.methode == "GET")
    {
        // A page of another site may name the stream in an image or a media
        // element, which sends no Origin; only the console's own page says it
        // is on the same origin (browsers send that header on loopback too).
        if (!depuisLaPage && requete.valeur("sec-fetch-site") != "same-origin")
            return Reponse::refus(403, "Origine refusée : seule la page de la console lit ses données.");
        // fetch_add reserves a place before checking it, so two requests arriving together cannot
        // both take the last one; a request over the limit undoes its increment. surPages runs
        // only on the step from 0 to 1, the counterpart of the step from 1 to 0 in servirFlux.
        const int avant = flux.fetch_add(1);
        if (avant >= fluxMax)
        {
            flux.fetch_sub(1);
            return Reponse::refus(503, "Trop de pages ouvertes sur la console : fermez-en une.");
        }
        if (avant == 0 && surPages)
            surPages();
        Reponse reponse;
        reponse.flux = true;
        return reponse;
    }
    if (requete.chemin == "/regler" && requete.methode == "POST")
        return regler(requete);

    // Known paths reached with the wrong method get 405 and an Allow header; every other path gets
    // 404.
    const bool connue = requete.chemin == "/evenements" || requete.chemin == "/regler";
    if (connue)
    {
        auto reponse = Reponse::refus(405, "Méthode refusée.");
        reponse.autres = std::string("Allow: ") + (requete.chemin == "/regler" ? "POST" : "GET") + "\r\n";
        return reponse;
    }
    return Reponse::refus(404, "Rien à cette adresse.");
}

// The Content-Type prefix test lets parameters such as "; charset=utf-8" through. The body must be
// an object with an integer membre, a string parametre and a finite number valeur. valeur is
// clamped to [0, 1], so 1.7 becomes 1.0 and -3 becomes 0.0, and the member must be known to the
// session before anything is sent.
ServeurWeb::Reponse ServeurWeb::regler(const Requete& requete)
{
    if (requete.valeur("content-type").rfind("application/json", 0) != 0)
        return Reponse::refus(415, "Un ordre est un objet JSON.");
    const auto ordre = reseau::lireJson(requete.corps.data(), requete.corps.size());
    const auto& membre = ordre["membre"];
    const auto& parametre = ordre["parametre"];
    const auto& valeur = ordre["valeur"];
    // The JSON number may be parsed as an integer or a double, so both 1 and 0.5 are accepted.
    const bool nombre = valeur.isDouble() || valeur.isInt() || valeur.isInt64();
    if (!ordre.isObject() || !membre.isInt() || !parametre.isString() || !nombre
        || !std::isfinite(static_cast<double>(valeur)))
        return Reponse::refus(400, "Attendu : {\"membre\": n, \"parametre\": \"id\", \"valeur\": 0 à 1}.");
    const int numero = static_cast<int>(membre);
    if (!seance.connait(numero, parametre.toString()))
        return Reponse::refus(404, "Aucune instance reliée ne porte ce numéro et ce paramètre.");
    const double normalise = juce::jlimit(0.0, 1.0, static_cast<double>(valeur));
    // The leader drops a member that has left or stopped taking its
    // messages; handing a message over never waits.
    if (!envoyer(numero, reseau::messageReglerValeur(parametre.toString(), normalise)))
        return Reponse::refus(503, "Cette instance ne répond plus.");
    return Reponse::contenu(204, "", {});
}

// Each of the fluxMax threads loops: it waits for a socket or a stop, serves the socket until its
// stream ends, then gives back its place in flux. A stop seen while sockets are still queued
// returns without serving them.
void ServeurWeb::servirFlux()
{
    for (;;)
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        {
            std::unique_lock<std::mutex> garde(verrouFlux);
            fluxEnAttente.wait(garde, [this] { return arret.load() || !fluxARemettre.empty(); });
            if (arret.load())
                return;
            socket = std::move(fluxARemettre.front());
            fluxARemettre.pop_front();
        }
        diffuser(*socket);
        socket.reset();
        if (flux.fetch_sub(1) == 1 && surPages)
            surPages();
    }
}

// Sends the headers and then events. There is no Content-Length, so the stream lasts until one
// side closes.
void ServeurWeb::diffuser(juce::StreamingSocket& socket)
{
    if (!ecrireTout(socket, tete(200, "text/event-stream", {}) + "\r\n"))
        return;
    Seance::Curseur curseur;
    while (!arret.load())
    {
        // A comment now and then finds out a page that went away.
        seance.attendre(curseur, 1000, arret);
        if (arret.load())
            return;
        // A page sends nothing once it has asked for its stream: its end, or
        // anything else it sends, ends the stream at once.
        char octet;
        // A one-byte non-blocking read: rienPourLInstant means the page is still there and silent.
        // A close, an error or any byte at all ends the stream.
        if (prise::lire(socket, &octet, 1) != prise::rienPourLInstant)
            return;
        auto texte = seance.evenements(curseur);
        // A comment line in the event-stream format, sent so that a write reaches a page that has
        // gone and fails.
        if (texte.empty())
            texte = ":\n\n";
        if (!ecrireTout(socket, texte))
            return;
        // Caps the update rate. Events that arrive meanwhile are picked up from curseur by the
        // next call to evenements.
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalleMiseAJourMs));
    }
}

// Writes the whole text on a non-blocking socket within delaiEcritureMs, waiting for writability
// between partial writes. Returns false if the connection breaks, on a stop, or when the deadline
// passes.
bool ServeurWeb::ecrireTout(juce::StreamingSocket& socket, const std::string& texte)
{
    const auto echeance = Horloge::now() + std::chrono::milliseconds(delaiEcritureMs);
    size_t ecrits = 0;
    std::vector<prise::Attente> attente{{&socket, true, false}};
    while (ecrits < texte.size())
    {
        const auto n = prise::ecrire(socket, texte.data() + ecrits, texte.size() - ecrits);
        if (n == prise::rompue)
            return false;
        ecrits += static_cast<size_t>(n);
        if (ecrits == texte.size())
            break;
        if (arret.load() || Horloge::now() >= echeance)
            return false;
        prise::attendre(attente, resteMs(echeance));
    }
    return true;
}
}  // namespace corvide::console
