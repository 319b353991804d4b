// The console's HTTP server, on a free port, asked by a real HTTP client:
// what it serves, and each request it refuses.

#include "tests/tools/console/Essais.h"
#include "tools/console/Palette.h"
#include "tools/console/ServeurWeb.h"

#include "network/Reseau.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvide::console;
using namespace corvide::essais;

namespace
{
// Polls the condition every 5 ms until it holds or the deadline passes, and returns whether it
// held. A condition already true returns at once without sleeping.
bool attendre(const std::function<bool()>& condition, int ms)
{
    // steady_clock, so a change to the wall clock during a test neither shortens nor stretches the
    // wait.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= fin)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One server-sent event: the text of its event line and the text of all its data lines, joined
// with nothing between them.
struct Evenement
{
    std::string type, donnees;
};

// The events in a stream's text, in order; comments left out.
std::vector<Evenement> evenements(const std::string& flux)
{
    std::vector<Evenement> liste;
    size_t debut = 0;
    // Events end at a blank line, so only blocks followed by "\n\n" are read. A block still
    // arriving is left out until its end is there. For "event: a\ndata: 1\n\nevent: b", only a is
    // returned.
    for (size_t fin; (fin = flux.find("\n\n", debut)) != std::string::npos; debut = fin + 2)
    {
        Evenement e;
        const auto bloc = flux.substr(debut, fin - debut);
        size_t ligne = 0;
        while (ligne < bloc.size())
        {
            // The last line of a block has no '\n' of its own, since the separator was cut off, so
            // the line runs to the block's end.
            auto suite = bloc.find('\n', ligne);
            if (suite == std::string::npos)
                suite = bloc.size();
            const auto texte = bloc.substr(ligne, suite - ligne);
            // rfind at position 0 is a prefix test. 7 and 6 are the lengths of "event: " and
            // "data: ".
            if (texte.rfind("event: ", 0) == 0)
                e.type = texte.substr(7);
            else if (texte.rfind("data: ", 0) == 0)
                e.donnees += texte.substr(6);
            ligne = suite + 1;
        }
        // A block with no event line, such as a comment line starting with ':', is dropped.
        if (!e.type.empty())
            liste.push_back(e);
    }
    return liste;
}

// An event stream read on a thread of its own until it is let go. By default
// it asks as the console's own page does in a browser.
class Flux
{
public:
    Flux(int port, httplib::Headers entetes = {{"Sec-Fetch-Site", "same-origin"}})
    {
        // The thread starts in the constructor's body, after verrou, texte and the atomics exist.
        // It captures this, so a Flux must outlive its thread, which the destructor's join
        // ensures.
        fil = std::thread([this, port, entetes] {
            httplib::Client client("127.0.0.1", port);
            // Five seconds without data ends the read, so a stream that never answers cannot hold
            // a test forever.
            client.set_read_timeout(5, 0);
            // Each chunk is appended under the lock. Returning false once lache is set makes
            // httplib stop reading, which ends the request from the client side.
            auto reponse = client.Get("/evenements", entetes, [this](const char* donnees, size_t taille) {
                const std::lock_guard<std::mutex> garde(verrou);
                texte.append(donnees, taille);
                return !lache.load();
            });
            // -1 when httplib gives no response, which includes a read stopped by the receiver.
            // Otherwise it is the server's status, such as 403 or 421 for a refused stream.
            statut = reponse ? reponse->status : -1;
            // Set only after Get returns. Tests wait on it to know a refused stream is over before
            // reading statut.
            fini = true;
        });
    }

    ~Flux()
    {
        // lache is read only inside the receiver, so join returns at the next chunk, at the end of
        // the response, or when the read timeout runs out.
        lache = true;
        fil.join();
    }

    std::string lu() const
    {
        // A copy taken under the lock, so a caller never sees a chunk half appended.
        const std::lock_guard<std::mutex> garde(verrou);
        return texte;
    }

    // Parses the whole text again on each call; callers see every event received so far, oldest
    // first.
    std::vector<Evenement> recus() const { return evenements(lu()); }

    // True once some event of that type has data containing contenu as a substring, checked every
    // 5 ms for up to ms milliseconds.
    bool attendreEvenement(const std::string& type, const std::string& contenu, int ms) const
    {
        return attendre(
            [&] {
                for (const auto& e : recus())
                    if (e.type == type && e.donnees.find(contenu) != std::string::npos)
                        return true;
                return false;
            },
            ms);
    }

    // Shared between the test's thread and the reader thread, hence atomic.
    std::atomic<bool> lache{false};
    std::atomic<bool> fini{false};
    std::atomic<int> statut{0};

private:
    mutable std::mutex verrou;
    std::string texte;
    std::thread fil;
};

class Serveur : public ::testing::Test
{
protected:
    // Member 1 arrives and sends its greeting before the server opens, so every stream's opening
    // events include an instance named Basse 808.
    void SetUp() override
    {
        seance.arrivee(1);
        seance.message(1, bonjour("Basse 808"));
        // May be called from a server thread, so the record is taken under the fixture's lock.
        // Each call records how many streams were open at that moment.
        web.surPages = [this] {
            const std::lock_guard<std::mutex> garde(verrou);
            pages.push_back(web.fluxOuverts());
        };
        ASSERT_TRUE(web.ouvrir(0));
        port = web.port();
        hote = "127.0.0.1:" + std::to_string(port);
        origine = "http://" + hote;
    }

    std::unique_ptr<httplib::Client> client() const
    {
        // A new client for each request, with five-second limits, so a server that stops answering
        // fails the test instead of blocking it.
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_connection_timeout(5, 0);
        c->set_read_timeout(5, 0);
        return c;
    }

    httplib::Result ordre(const std::string& corps, httplib::Headers entetes,
                          const char* type = "application/json") const
    {
        // Posts an order to /regler. The content type defaults to JSON and is changed only where
        // the test checks that other types are refused.
        return client()->Post("/regler", entetes, corps, type);
    }

    std::vector<std::pair<int, juce::String>> envoyes() const
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return liste;
    }

    // What the server said of its pages: the open streams at each change.
    std::vector<int> appelsPages() const
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return pages;
    }

    Seance seance;
    mutable std::mutex verrou;
    std::vector<std::pair<int, juce::String>> liste;
    std::vector<int> pages;
    // web is declared after seance, verrou and liste, so they exist when it is built and are still
    // alive when it is destroyed, which happens first. Its sender records each member and message,
    // as JSON, and reports success.
    ServeurWeb web{seance, [this](int membre, const juce::var& message) {
                       const std::lock_guard<std::mutex> garde(verrou);
                       liste.emplace_back(membre, corvide::reseau::versJson(message));
                       return true;
                   }};
    int port = 0;
    std::string hote, origine;
};
}  // namespace

TEST_F(Serveur, ServesThePageItsFilesAndThePaletteFromTheEditorsConstants)
{
    auto c = client();
    const auto page = c->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<script src=\"/console.js\""), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");

    for (const char* fichier : {"/console.js", "/console.css", "/icone.svg"})
    {
        const auto reponse = c->Get(fichier);
        ASSERT_TRUE(reponse) << fichier;
        EXPECT_EQ(reponse->status, 200) << fichier;
        EXPECT_FALSE(reponse->body.empty()) << fichier;
    }

    const auto palette = c->Get("/palette.css");
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->status, 200);
    const auto& css = palette->body;
    const auto sombre = css.find("prefers-color-scheme: dark");
    ASSERT_NE(sombre, std::string::npos);
    // Light by default, dark under the media query, each from its palette.
    EXPECT_LT(css.find("--arriere-plan: " + couleurCss(corvide::theme::clair.arrierePlan) + ";"), sombre);
    EXPECT_GT(css.find("--arriere-plan: " + couleurCss(corvide::theme::sombre.arrierePlan) + ";"), sombre);
    EXPECT_GT(css.find("--encre-discrete: " + couleurCss(corvide::theme::sombre.encreDiscrete) + ";"), sombre);

    const auto absent = c->Get("/rien");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->status, 404);
}

TEST(Palette, ColoursAreWrittenAsCss)
{
    // Opaque colours give #rrggbb. Otherwise the alpha byte is written over 255 with three
    // decimals. For 0x8ceae6f2: alpha 0x8c = 140, and 140/255 = 0.549; red 0xea = 234, green 0xe6
    // = 230, blue 0xf2 = 242.
    EXPECT_EQ(couleurCss(juce::Colour(0xff0b0a0eu)), "#0b0a0e");
    EXPECT_EQ(couleurCss(juce::Colour(0x8ceae6f2u)), "rgba(234, 230, 242, 0.549)");
    EXPECT_EQ(couleurCss(juce::Colour(0x00000000u)), "rgba(0, 0, 0, 0.000)");
}

// A page of another site whose name was made to point at 127.0.0.1 still
// sends its own name as Host: every route refuses it.
TEST_F(Serveur, AnswersOnlyRequestsAddressedToItsOwnAddress)
{
    const std::string p = std::to_string(port);
    const struct
    {
        std::string hote;
        bool accepte;
    } cas[] = {
        {"127.0.0.1:" + p, true},
        {"localhost:" + p, true},
        {"attaque.example:" + p, false},
        {"attaque.example", false},
        {"127.0.0.1", false},
        {"127.0.0.1:" + std::to_string(port + 1), false},
        {"localhost.attaque.example:" + p, false},
        {"[::1]:" + p, false},
        {"", false},
    };
    for (const auto& c : cas)
    {
        for (const char* chemin : {"/", "/console.js", "/palette.css"})
        {
            const auto reponse = client()->Get(chemin, {{"Host", c.hote}});
            ASSERT_TRUE(reponse) << c.hote;
            EXPECT_EQ(reponse->status, c.accepte ? 200 : 421) << c.hote << " " << chemin;
        }
        // The Origin follows each row's Host, as a page loaded under that name would send it, so
        // only the Host decides here. The two accepted rows forward one order each, which makes
        // the count of 2 below.
        const auto regler = ordre(R"({"membre": 1, "parametre": "drive", "valeur": 0.5})",
                                  {{"Host", c.hote}, {"Origin", "http://" + c.hote}});
        ASSERT_TRUE(regler);
        EXPECT_EQ(regler->status, c.accepte ? 204 : 421) << c.hote;
    }
    EXPECT_EQ(envoyes().size(), 2u);

    // Two Host headers are refused too.
    const auto double_ = client()->Get("/", {{"Host", hote}, {"Host", "attaque.example"}});
    ASSERT_TRUE(double_);
    EXPECT_EQ(double_->status, 421);

    // A stream asked for under a foreign Host is refused with 421 before any event is sent.
    Flux flux(port, {{"Host", "attaque.example:" + p}});
    ASSERT_TRUE(attendre([&] { return flux.fini.load(); }, 5000));
    EXPECT_EQ(flux.statut.load(), 421);
    EXPECT_TRUE(flux.recus().empty());
}

TEST_F(Serveur, TakesOrdersOnlyFromItsOwnPage)
{
    const std::string corps = R"({"membre": 1, "parametre": "drive", "valeur": 0.75})";
    const std::string p = std::to_string(port);
    // Refused with 403: no Origin, the literal null origin, a foreign site, the wrong port, the
    // https scheme, and the localhost name while the Host is 127.0.0.1. A second, foreign Origin
    // next to the right one is refused too.
    const std::vector<httplib::Headers> refusees = {
        {},
        {{"Origin", "null"}},
        {{"Origin", "http://attaque.example"}},
        {{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}},
        {{"Origin", "https://127.0.0.1:" + p}},
        {{"Origin", "http://localhost:" + p}},
        {{"Origin", origine}, {"Origin", "http://attaque.example"}},
    };
    for (const auto& entetes : refusees)
    {
        const auto reponse = ordre(corps, entetes);
        ASSERT_TRUE(reponse);
        // For the trace, the value of the last header names the row.
        EXPECT_EQ(reponse->status, 403) << (entetes.empty() ? "no Origin" : entetes.rbegin()->second);
    }
    EXPECT_TRUE(envoyes().empty());

    const auto reponse = ordre(corps, {{"Origin", origine}});
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->status, 204);
    ASSERT_EQ(envoyes().size(), 1u);
    EXPECT_EQ(envoyes()[0].first, 1);
    // The forwarded message drops membre, since the member is passed apart, and carries the type
    // regler.
    EXPECT_EQ(envoyes()[0].second, R"({"type": "regler", "parametre": "drive", "valeur": 0.75})");

    // Reading the live data from another site's page is refused as well.
    Flux flux(port, {{"Origin", "http://attaque.example"}});
    ASSERT_TRUE(attendre([&] { return flux.fini.load(); }, 5000));
    EXPECT_EQ(flux.statut.load(), 403);
    EXPECT_TRUE(flux.recus().empty());
}

// Another site's page may name the stream in an image or a media element,
// which sends no Origin, to take the stream's places: only what the
// console's own page sends opens it.
TEST_F(Serveur, GivesItsStreamOnlyToItsOwnPage)
{
    const struct
    {
        httplib::Headers entetes;
        int statut;
    } cas[] = {
        {{}, 403},
        {{{"Sec-Fetch-Site", "cross-site"}}, 403},
        {{{"Sec-Fetch-Site", "same-site"}}, 403},
        {{{"Sec-Fetch-Site", "none"}}, 403},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://attaque.example"}}, 403},
        {{{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://attaque.example"}}, 403},
        {{{"Sec-Fetch-Site", "same-origin"}}, 200},
        {{{"Origin", origine}}, 200},
    };
    for (const auto& c : cas)
    {
        std::string texte;
        for (const auto& [nom, valeur] : c.entetes)
            texte += nom + ": " + valeur + "; ";
        SCOPED_TRACE(texte);
        Flux flux(port, c.entetes);
        // An accepted stream is checked through its first instance event; leaving the loop body
        // destroys the Flux, which lets it go.
        if (c.statut == 200)
        {
            EXPECT_TRUE(flux.attendreEvenement("instance", "Basse 808", 5000));
            continue;
        }
        ASSERT_TRUE(attendre([&] { return flux.fini.load(); }, 5000));
        EXPECT_EQ(flux.statut.load(), c.statut);
        EXPECT_TRUE(flux.recus().empty());
    }

    // No refused request took a place: once the two pages let go, every
    // place opens.
    ASSERT_TRUE(attendre([&] { return web.fluxOuverts() == 0; }, 5000));
    std::vector<std::unique_ptr<Flux>> ouverts;
    for (int i = 0; i < fluxMax; ++i)
        ouverts.push_back(std::make_unique<Flux>(port));
    for (const auto& f : ouverts)
        EXPECT_TRUE(f->attendreEvenement("instance", "Basse 808", 5000));
}

TEST_F(Serveur, RefusesMalformedOrOversizedOrders)
{
    const struct
    {
        // Each row breaks one rule: a content type other than JSON gets 415, a body past the limit
        // gets 413, text that is not a JSON object or has fields of the wrong type gets 400, and
        // an unknown member or parameter gets 404.
        std::string corps;
        const char* type;
        int statut;
    } cas[] = {
        {R"({"membre": 1, "parametre": "drive", "valeur": 0.5})", "text/plain", 415},
        {R"({"membre": 1, "parametre": "drive", "valeur": 0.5})", "application/x-www-form-urlencoded", 415},
        {R"({"membre": 1, "parametre": "drive", "valeur": 0.5, "x": ")" + std::string(2000, 'a') + "\"}",
         "application/json", 413},
        {"pas du JSON", "application/json", 400},
        {R"([1, 2])", "application/json", 400},
        {R"({"membre": "1", "parametre": "drive", "valeur": 0.5})", "application/json", 400},
        {R"({"membre": 1, "parametre": 3, "valeur": 0.5})", "application/json", 400},
        {R"({"membre": 1, "parametre": "drive", "valeur": "0.5"})", "application/json", 400},
        {R"({"membre": 1, "parametre": "drive"})", "application/json", 400},
        {R"({"membre": 1, "parametre": "drive", "valeur": 1e999})", "application/json", 400},
        {R"({"membre": 2, "parametre": "drive", "valeur": 0.5})", "application/json", 404},
        {R"({"membre": 1, "parametre": "ton", "valeur": 0.5})", "application/json", 404},
    };
    for (const auto& c : cas)
    {
        const auto reponse = ordre(c.corps, {{"Origin", origine}}, c.type);
        ASSERT_TRUE(reponse) << c.corps.substr(0, 80);
        EXPECT_EQ(reponse->status, c.statut) << c.corps.substr(0, 80);
    }
    EXPECT_TRUE(envoyes().empty());

    // A value beyond the range is clamped, not refused.
    const auto reponse = ordre(R"({"membre": 1, "parametre": "mix", "valeur": 1.7})", {{"Origin", origine}});
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->status, 204);
    ASSERT_EQ(envoyes().size(), 1u);
    // 1.7 is beyond the top of the range and is forwarded as 1.0.
    EXPECT_EQ(envoyes()[0].second, R"({"type": "regler", "parametre": "mix", "valeur": 1.0})");
}

TEST_F(Serveur, RefusesOversizedRequests)
{
    httplib::Headers beaucoup;
    // A hundred headers get 431, and a 2000-character query gets 414.
    for (int i = 0; i < 100; ++i)
        beaucoup.emplace("X-En-Tete-" + std::to_string(i), "1");
    const auto entetes = client()->Get("/", beaucoup);
    ASSERT_TRUE(entetes);
    EXPECT_EQ(entetes->status, 431);

    const auto adresse = client()->Get("/?" + std::string(2000, 'a'));
    ASSERT_TRUE(adresse);
    EXPECT_EQ(adresse->status, 414);

    const auto grosOrdre =
        ordre(std::string(corpsMax + 1, ' ') + R"({"membre": 1, "parametre": "drive", "valeur": 0.5})",
              {{"Origin", origine}});
    ASSERT_TRUE(grosOrdre);
    EXPECT_EQ(grosOrdre->status, 413);
    EXPECT_TRUE(envoyes().empty());
}

TEST_F(Serveur, CapsOpenStreamsAndStillTakesOrders)
{
    std::vector<std::unique_ptr<Flux>> ouverts;
    for (int i = 0; i < fluxMax; ++i)
        ouverts.push_back(std::make_unique<Flux>(port));
    // Every place is taken and every stream has its first event before the extra stream is asked
    // for, so the 503 comes from the cap.
    ASSERT_TRUE(attendre([&] { return web.fluxOuverts() == fluxMax; }, 5000));
    for (const auto& f : ouverts)
        ASSERT_TRUE(f->attendreEvenement("instance", "Basse 808", 5000));

    Flux deTrop(port);
    ASSERT_TRUE(attendre([&] { return deTrop.fini.load(); }, 5000));
    EXPECT_EQ(deTrop.statut.load(), 503);

    // Every stream holds a thread; orders and files are still answered.
    for (int i = 0; i < 12; ++i)
    {
        const auto reponse = ordre(R"({"membre": 1, "parametre": "drive", "valeur": 0.5})", {{"Origin", origine}});
        ASSERT_TRUE(reponse);
        EXPECT_EQ(reponse->status, 204);
        const auto page = client()->Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    EXPECT_EQ(envoyes().size(), 12u);

    // A page that goes away gives its place back.
    ouverts.pop_back();
    ASSERT_TRUE(attendre([&] { return web.fluxOuverts() == fluxMax - 1; }, 5000));
    Flux remplacant(port);
    EXPECT_TRUE(remplacant.attendreEvenement("instance", "Basse 808", 5000));
}

// The first page to open its stream and the last one to close it are told,
// so that the instances measure their speaker figure only while it is shown.
TEST_F(Serveur, TellsWhenTheFirstPageOpensAndTheLastCloses)
{
    const auto appels = [this] { return appelsPages(); };
    auto premier = std::make_unique<Flux>(port);
    ASSERT_TRUE(premier->attendreEvenement("instance", "Basse 808", 5000));
    // The first stream to open gives one call, recorded with 1 open. Closing the first of two
    // leaves 1 open and adds no call. Closing the last adds a call with 0 open, giving {1, 0}.
    ASSERT_TRUE(attendre([&] { return appels().size() == 1; }, 5000));
    auto second = std::make_unique<Flux>(port);
    ASSERT_TRUE(second->attendreEvenement("instance", "Basse 808", 5000));
    premier.reset();
    ASSERT_TRUE(attendre([&] { return web.fluxOuverts() == 1; }, 5000));
    EXPECT_EQ(appels().size(), 1u);
    second.reset();
    ASSERT_TRUE(attendre([&] { return appels().size() == 2; }, 5000));
    EXPECT_EQ(appels(), (std::vector<int>{1, 0}));
}

TEST_F(Serveur, StreamsTheSessionLive)
{
    Flux flux(port);
    ASSERT_TRUE(flux.attendreEvenement("instance", "\"piste\": \"Basse 808\"", 5000));
    const auto premiers = flux.recus();
    ASSERT_FALSE(premiers.empty());
    // A stream opens with a debut event, before the instance events.
    EXPECT_EQ(premiers[0].type, "debut");

    // A member's measures message is passed on as a mesures event with its fields.
    seance.message(1, objet({{"type", "mesures"}, {"entree", -12.5}, {"harmoniques", -30.0}}));
    ASSERT_TRUE(flux.attendreEvenement("mesures", "\"entree\": -12.5", 5000));

    seance.arrivee(2);
    seance.message(2, bonjour("Sub"));
    ASSERT_TRUE(flux.attendreEvenement("instance", "\"piste\": \"Sub\"", 5000));
    // A member leaving is sent as a depart event naming the member.
    seance.depart(2);
    EXPECT_TRUE(flux.attendreEvenement("depart", "\"membre\": 2", 5000));
}

// A track name is the member's text: it may hold markup, line breaks or what
// looks like the stream's own syntax, and stays one text inside one event.
TEST_F(Serveur, TextsFromTheNetworkStayTextsInTheStream)
{
    Flux flux(port);
    ASSERT_TRUE(flux.attendreEvenement("instance", "Basse 808", 5000));

    // The name holds markup, a blank line, a fake event and CRLF line ends.
    const juce::String hostile = "<script>alert(1)</script>\n\nevent: depart\ndata: {\"membre\": 1}\r\n\r\n";
    seance.message(1, objet({{"type", "piste"}, {"piste", hostile}}));
    ASSERT_TRUE(flux.attendreEvenement("instance", "alert(1)", 5000));

    const auto recus = flux.recus();
    int departs = 0;
    juce::String piste;
    for (const auto& e : recus)
    {
        // Line breaks inside data must be escaped, so no event's data holds a raw '\n' or '\r'.
        // Otherwise the fake depart event would be read as a real one.
        EXPECT_EQ(e.donnees.find('\n'), std::string::npos);
        EXPECT_EQ(e.donnees.find('\r'), std::string::npos);
        if (e.type == "depart")
            ++departs;
        if (e.type == "instance")
            piste = juce::JSON::parse(juce::String::fromUTF8(e.donnees.c_str()))["piste"].toString();
    }
    EXPECT_EQ(departs, 0);
    // Parsing the last instance event's JSON gives back the exact name sent, markup and line
    // breaks included.
    EXPECT_EQ(piste, hostile);
}
