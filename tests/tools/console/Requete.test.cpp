// The console's request reader on its own: what it takes, what it refuses,
// and that it never asks for more bytes than its limits allow.

#include "tools/console/Requete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace corvide::console;

// Fed a byte at a time and all at once.
TEST(LecteurRequete, TakesSmallRequestsAndRefusesTheRest)
{
    // A hundred headers of eight or nine bytes each, under 1 KB in all; the case below expects
    // them refused with 431.
    std::string centEntetes;
    for (int i = 0; i < 100; ++i)
        centEntetes += "X-" + std::to_string(i) + ": 1\r\n";
    // Each case gives the text, the state expected once it has been offered, and the status, 0
    // when there is none.
    const struct
    {
        std::string texte;
        LecteurRequete::Etat etat;
        int statut;
    } cas[] = {
        {"GET /palette.css?v=1 HTTP/1.1\r\nHost: a\r\n\r\n", LecteurRequete::Etat::complete, 0},
        {"GET / HTTP/1.0\nHost: a\n\n", LecteurRequete::Etat::complete, 0},
        {"POST /regler HTTP/1.1\r\nContent-Length: 4\r\n\r\n{}{}", LecteurRequete::Etat::complete, 0},
        {"POST /regler HTTP/1.1\r\nContent-Length: 4\r\n\r\n{}", LecteurRequete::Etat::incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n", LecteurRequete::Etat::incomplete, 0},
        {"POST /regler HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{}{}\r\n0\r\n\r\n",
         LecteurRequete::Etat::refusee, 411},
        {"POST /regler HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 2\r\n\r\n{}",
         LecteurRequete::Etat::refusee, 411},
        {"POST /regler HTTP/1.1\r\n\r\n", LecteurRequete::Etat::refusee, 411},
        {"POST /regler HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", LecteurRequete::Etat::refusee, 413},
        {"POST /regler HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n", LecteurRequete::Etat::refusee, 400},
        {"POST /regler HTTP/1.1\r\nContent-Length: -1\r\n\r\n", LecteurRequete::Etat::refusee, 400},
        {"POST /regler HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", LecteurRequete::Etat::refusee,
         400},
        {"GET / HTTP/1.1\r\n" + centEntetes + "\r\n", LecteurRequete::Etat::refusee, 431},
        {"GET / HTTP/1.1\r\nX: " + std::string(enteteOctetsMax, 'a'), LecteurRequete::Etat::refusee, 431},
        {"GET /" + std::string(adresseMax, 'a') + " HTTP/1.1\r\n\r\n", LecteurRequete::Etat::refusee, 414},
        {"GET /" + std::string(4 * adresseMax, 'a'), LecteurRequete::Etat::refusee, 414},
        {"GET http://a/ HTTP/1.1\r\n\r\n", LecteurRequete::Etat::refusee, 400},
        {"GET / HTTP/2\r\n\r\n", LecteurRequete::Etat::refusee, 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", LecteurRequete::Etat::refusee, 400},
        {"GET / HTTP/1.1\r\nSans deux points\r\n\r\n", LecteurRequete::Etat::refusee, 400},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.texte.substr(0, 60));
        // Each text is fed one byte at a time, then whole; both must end in the same state and
        // status, so no verdict may depend on how the bytes are split.
        for (const size_t pas : {size_t{1}, c.texte.size()})
        {
            LecteurRequete lecteur;
            size_t maximum = 0;
            // Feeding stops as soon as the state leaves incomplete, so no byte is offered after a
            // verdict; a text without line end, such as the 4 × adresseMax path, must be refused
            // on the bytes taken so far.
            for (size_t i = 0; i < c.texte.size() && lecteur.etat() == LecteurRequete::Etat::incomplete; i += pas)
            {
                // The largest amount the reader ever asks for, checked against enteteOctetsMax
                // below: it never invites a caller to buffer more than that.
                maximum = std::max(maximum, lecteur.aPrendre());
                const auto morceau = std::min(pas, c.texte.size() - i);
                // Never more than aPrendre() is handed over, even when the whole text is offered
                // at once.
                lecteur.ajouter(c.texte.data() + i, std::min(morceau, lecteur.aPrendre()));
            }
            EXPECT_EQ(lecteur.etat(), c.etat) << "step " << pas;
            EXPECT_EQ(lecteur.statut(), c.statut) << "step " << pas;
            EXPECT_LE(maximum, enteteOctetsMax);
        }
    }

    LecteurRequete lecteur;
    // An upper-case header name, spaces around its value and a query string: the path comes back
    // without "?x", the header is found under "host" with its value trimmed, and the body is
    // exactly the two declared bytes.
    const std::string texte = "POST /regler?x HTTP/1.1\r\nHOST:  127.0.0.1:1 \r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(lecteur.ajouter(texte.data(), texte.size()), LecteurRequete::Etat::complete);
    EXPECT_EQ(lecteur.requete().methode, "POST");
    EXPECT_EQ(lecteur.requete().chemin, "/regler");
    EXPECT_EQ(lecteur.requete().valeur("host"), "127.0.0.1:1");
    EXPECT_EQ(lecteur.requete().corps, "{}");
}
