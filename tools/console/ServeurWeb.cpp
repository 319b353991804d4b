#include "tools/console/ServeurWeb.h"

#include "tools/console/Page.h"
#include "tools/console/Palette.h"
#include "network/Reseau.h"

#include <httplib.h>

#include <cmath>
#include <csignal>

namespace corvide::console
{
namespace
{
// Nothing the page needs comes from elsewhere, and no script runs but the
// page's own file: a text that slipped through as markup would stay inert.
constexpr const char* politique = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void entetesCommuns(httplib::Response& reponse)
{
    reponse.set_header("Content-Security-Policy", politique);
    reponse.set_header("X-Content-Type-Options", "nosniff");
    reponse.set_header("Referrer-Policy", "no-referrer");
    reponse.set_header("Cache-Control", "no-store");
}

void refuser(httplib::Response& reponse, int statut, const char* raison)
{
    reponse.status = statut;
    reponse.set_content(std::string(raison) + "\n", "text/plain; charset=utf-8");
    entetesCommuns(reponse);
}
}  // namespace

ServeurWeb::ServeurWeb(Seance& s, std::function<bool(int, const juce::var&)> e)
    : seance(s), envoyer(std::move(e)), serveur(std::make_unique<httplib::Server>())
{
    serveur->new_task_queue = [] { return new httplib::ThreadPool(fluxMax + threadsLibres); };
    // One request per connection: an idle kept-alive connection would hold a
    // thread that an order needs.
    serveur->set_keep_alive_max_count(1);
    serveur->set_read_timeout(2, 0);
    serveur->set_write_timeout(2, 0);
    serveur->set_payload_max_length(corpsMax);
    installerRoutes();
}

ServeurWeb::~ServeurWeb()
{
    arreter();
}

bool ServeurWeb::ouvrir(int port)
{
    // The system's build of the HTTP library writes without MSG_NOSIGNAL: a
    // page that goes away in the middle of a write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (port == 0)
    {
        portOuvert = serveur->bind_to_any_port("127.0.0.1");
        if (portOuvert <= 0)
            return false;
    }
    else
    {
        if (!serveur->bind_to_port("127.0.0.1", port))
            return false;
        portOuvert = port;
    }
    fil = std::thread([this] { serveur->listen_after_bind(); });
    // Connections wait in the socket's queue until the thread serves them;
    // stopping is only safe once it does.
    for (int i = 0; i < 2000 && !serveur->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ServeurWeb::arreter()
{
    arret = true;
    seance.reveiller();
    serveur->stop();
    if (fil.joinable())
        fil.join();
}

std::string ServeurWeb::adresse() const
{
    return "http://127.0.0.1:" + std::to_string(portOuvert) + "/";
}

void ServeurWeb::installerRoutes()
{
    // Every request, before its route: the Host must be this server's own
    // address, a request from a page must come from this server's page, and
    // a request carries a bounded number of headers.
    serveur->set_pre_routing_handler([this](const httplib::Request& requete, httplib::Response& reponse) {
        const auto port = std::to_string(portOuvert);
        const auto hote = requete.get_header_value("Host");
        if (requete.get_header_value_count("Host") != 1 || (hote != "127.0.0.1:" + port && hote != "localhost:" + port))
        {
            refuser(reponse, 421, "Adresse inconnue : la console ne répond qu'à sa propre adresse.");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (requete.headers.size() > entetesMax)
        {
            refuser(reponse, 431, "Trop d'en-têtes.");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (requete.target.size() > adresseMax)
        {
            refuser(reponse, 414, "Adresse trop longue.");
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool modifie = requete.method != "GET" && requete.method != "HEAD";
        const auto origine = requete.get_header_value("Origin");
        if ((requete.has_header("Origin") || modifie)
            && (requete.get_header_value_count("Origin") != 1 || origine != "http://" + hote))
        {
            refuser(reponse, 403, "Origine refusée : seule la page de la console peut donner des ordres.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (size_t i = 0; i < nombreFichiersPage; ++i)
    {
        const auto& fichier = fichiersPage[i];
        serveur->Get(fichier.adresse, [&fichier](const httplib::Request&, httplib::Response& reponse) {
            reponse.set_content(reinterpret_cast<const char*>(fichier.octets), fichier.taille, fichier.type);
            entetesCommuns(reponse);
        });
    }

    serveur->Get("/palette.css", [](const httplib::Request&, httplib::Response& reponse) {
        reponse.set_content(feuillePalette(), "text/css; charset=utf-8");
        entetesCommuns(reponse);
    });

    serveur->Get("/icone.svg", [](const httplib::Request&, httplib::Response& reponse) {
        reponse.set_content(icone(), "image/svg+xml");
        entetesCommuns(reponse);
    });

    serveur->Get("/evenements", [this](const httplib::Request&, httplib::Response& reponse) {
        if (flux.fetch_add(1) >= fluxMax)
        {
            flux.fetch_sub(1);
            refuser(reponse, 503, "Trop de pages ouvertes sur la console : fermez-en une.");
            return;
        }
        entetesCommuns(reponse);
        auto curseur = std::make_shared<Seance::Curseur>();
        reponse.set_chunked_content_provider(
            "text/event-stream",
            [this, curseur](size_t, httplib::DataSink& sortie) {
                // A comment now and then finds out a page that went away.
                seance.attendre(*curseur, 1000, arret);
                if (arret)
                    return false;
                auto texte = seance.evenements(*curseur);
                if (texte.empty())
                    texte = ":\n\n";
                if (!sortie.write(texte.data(), texte.size()))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalleMiseAJourMs));
                return !arret.load();
            },
            [this](bool) { flux.fetch_sub(1); });
    });

    serveur->Post("/regler", [this](const httplib::Request& requete, httplib::Response& reponse) {
        const auto type = requete.get_header_value("Content-Type");
        if (type.rfind("application/json", 0) != 0)
        {
            refuser(reponse, 415, "Un ordre est un objet JSON.");
            return;
        }
        const auto ordre = reseau::lireJson(requete.body.data(), requete.body.size());
        const auto& membre = ordre["membre"];
        const auto& parametre = ordre["parametre"];
        const auto& valeur = ordre["valeur"];
        const bool nombre = valeur.isDouble() || valeur.isInt() || valeur.isInt64();
        if (!ordre.isObject() || !membre.isInt() || !parametre.isString() || !nombre
            || !std::isfinite(static_cast<double>(valeur)))
        {
            refuser(reponse, 400, "Attendu : {\"membre\": n, \"parametre\": \"id\", \"valeur\": 0 à 1}.");
            return;
        }
        const int numero = static_cast<int>(membre);
        if (!seance.connait(numero, parametre.toString()))
        {
            refuser(reponse, 404, "Aucune instance reliée ne porte ce numéro et ce paramètre.");
            return;
        }
        const double normalise = juce::jlimit(0.0, 1.0, static_cast<double>(valeur));
        // The leader drops a member that has left or stopped taking its
        // messages.
        if (!envoyer(numero, reseau::messageReglerValeur(parametre.toString(), normalise)))
        {
            refuser(reponse, 503, "Cette instance ne répond plus.");
            return;
        }
        reponse.status = 204;
        entetesCommuns(reponse);
    });

    serveur->set_error_handler([](const httplib::Request&, httplib::Response& reponse) {
        // The library's own refusals (too large, not found) get the same
        // headers and a plain text.
        if (reponse.has_header("Content-Security-Policy"))
            return;
        if (reponse.body.empty())
            reponse.set_content(std::to_string(reponse.status) + "\n", "text/plain; charset=utf-8");
        entetesCommuns(reponse);
    });
}
}  // namespace corvide::console
