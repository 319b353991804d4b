#include "network/Canal.h"

#include "network/Prise.h"
#include "network/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvide::reseau
{
namespace
{
// At most this much is read per call, so that a peer that floods the channel
// cannot keep its owner from sending.
constexpr size_t tailleLecture = 65536;
constexpr int lecturesParAppel = 16;
}  // namespace

//==============================================================================
bool LecteurTrames::ajouter(const char* octets, size_t taille, std::vector<std::string>& charges)
{
    size_t i = 0;
    while (!mauvais && i < taille)
    {
        if (attendu == 0)
        {
            const size_t pris = std::min(sizeof(entete) - dansEntete, taille - i);
            std::memcpy(entete + dansEntete, octets + i, pris);
            dansEntete += pris;
            i += pris;
            if (dansEntete < sizeof(entete))
                break;
            dansEntete = 0;

            const auto magique = juce::ByteOrder::littleEndianInt(entete);
            const auto longueur = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(entete + 4));
            if (magique != nombreMagique || longueur > longueurMaximale)
                mauvais = true;
            else if (longueur > 0)
            {
                attendu = static_cast<size_t>(longueur);
                charge.clear();
                // Grows with the bytes that really arrive, not with the
                // announcement.
                charge.reserve(std::min(attendu, tailleLecture));
            }
            continue;
        }

        const size_t pris = std::min(attendu - charge.size(), taille - i);
        charge.append(octets + i, pris);
        i += pris;
        if (charge.size() == attendu)
        {
            charges.push_back(std::move(charge));
            charge = {};
            attendu = 0;
        }
    }
    return !mauvais;
}

//==============================================================================
Canal::Canal(std::unique_ptr<juce::StreamingSocket> s) : socket(std::move(s)), tampon(tailleLecture)
{
    jassert(socket != nullptr);
    // The channel waits with select() and never in a send or a receive.
    prise::rendreNonBloquante(*socket);
}

Canal::~Canal() = default;

void Canal::finir(Etat e)
{
    auto attendu = Etat::ouvert;
    etatActuel.compare_exchange_strong(attendu, e);
}

void Canal::interrompre()
{
    finir(Etat::interrompu);
    // Shutting the socket down, unlike closing it, leaves its handle valid
    // for the owner's thread, and wakes that thread's select() at once.
    prise::interrompre(*socket);
}

bool Canal::envoyer(const juce::String& json)
{
    if (etat() != Etat::ouvert)
        return false;

    const auto taille = json.getNumBytesAsUTF8();
    // A peer would refuse it as a bad frame; it is not sent.
    if (taille > static_cast<size_t>(longueurMaximale))
        return true;

    juce::MemoryBlock trame(8 + taille);
    auto* octets = static_cast<char*>(trame.getData());
    const juce::uint32 tete[2] = {juce::ByteOrder::swapIfBigEndian(nombreMagique),
                                  juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(taille))};
    std::memcpy(octets, tete, sizeof(tete));
    std::memcpy(octets + 8, json.toRawUTF8(), taille);

    const double fin = juce::Time::getMillisecondCounterHiRes() + delaiEnvoiMs;
    size_t envoyes = 0;
    while (envoyes < trame.getSize())
    {
        if (etat() != Etat::ouvert)
            return false;
        const auto n = prise::ecrire(*socket, octets + envoyes, trame.getSize() - envoyes);
        if (n > 0)
        {
            envoyes += static_cast<size_t>(n);
            continue;
        }
        // Nothing taken for now (a full buffer, or a signal): wait for room.
        if (n == 0)
        {
            const double reste = fin - juce::Time::getMillisecondCounterHiRes();
            if (reste <= 0.0)
            {
                finir(Etat::envoiEnRetard);
                return false;
            }
            if (socket->waitUntilReady(false, static_cast<int>(std::ceil(reste))) >= 0)
                continue;
        }
        finir(Etat::fermeParLePair);
        return false;
    }
    return true;
}

bool Canal::recevoir(int ms, std::vector<std::string>& charges)
{
    if (etat() != Etat::ouvert)
        return false;

    const int pret = socket->waitUntilReady(true, ms);
    if (pret < 0)
    {
        finir(Etat::fermeParLePair);
        return false;
    }
    if (pret == 0)
        return etat() == Etat::ouvert;

    const size_t avant = charges.size();
    for (int lecture = 0; lecture < lecturesParAppel && etat() == Etat::ouvert; ++lecture)
    {
        const auto n = prise::lire(*socket, tampon.data(), tampon.size());
        if (n > 0)
        {
            octetsRecus = true;
            if (!lecteur.ajouter(tampon.data(), static_cast<size_t>(n), charges))
                finir(Etat::mauvaiseTrame);
            continue;
        }
        // Nothing more for now (or a signal): the next call reads on.
        if (n == prise::rienPourLInstant)
            break;
        finir(Etat::fermeParLePair);
    }

    // A payload nested too deep ends the channel like a bad header; those
    // before it stand.
    for (size_t i = avant; i < charges.size(); ++i)
    {
        if (profondeurJson(charges[i].data(), charges[i].size()) > profondeurMaximale)
        {
            charges.resize(i);
            finir(Etat::mauvaiseTrame);
            break;
        }
    }
    return etat() == Etat::ouvert;
}

juce::String texteDe(const std::string& charge)
{
    if (!utf8Valide(charge.data(), charge.size()))
        return {};
    return juce::String::fromUTF8(charge.data(), static_cast<int>(charge.size()));
}
}  // namespace corvide::reseau
