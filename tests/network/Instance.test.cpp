// A whole plug-in instance on the network: what its member says about it,
// the leader's orders reaching the host, the track name, the level reports
// and teardown.

#include "tests/network/Montage.h"

#include "network/FilMesures.h"
#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <thread>

using namespace corvide::reseau;
using namespace corvide::essais;

namespace
{
constexpr int delaiLien = 3000;
constexpr int delaiScan = 6000;
constexpr int calme = 700;

double maintenant()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::StringArray noms(const juce::var& objet)
{
    juce::StringArray liste;
    if (auto* o = objet.getDynamicObject())
        for (const auto& propriete : o->getProperties())
            liste.add(propriete.name.toString());
    return liste;
}

juce::var entreeDe(const juce::var& message, const juce::String& id)
{
    if (const auto* liste = message["parametres"].getArray())
        for (const auto& entree : *liste)
            if (entree["id"].toString() == id)
                return entree;
    return {};
}

// The host's side of parameter changes, in order.
struct Hote : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override { ajouter("valeur", i); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { ajouter("debut", i); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ajouter("fin", i); }

    void ajouter(const char* quoi, int i)
    {
        const std::lock_guard<std::mutex> garde(verrou);
        evenements.add(juce::String(quoi) + " " + juce::String(i));
    }

    juce::StringArray lire()
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return evenements;
    }

    void vider()
    {
        const std::lock_guard<std::mutex> garde(verrou);
        evenements.clear();
    }

    std::mutex verrou;
    juce::StringArray evenements;
};

void bloc(OmbrelleProcessor& p, float crete)
{
    juce::AudioBuffer<float> tampon(2, 256);
    tampon.clear();
    tampon.setSample(0, 100, crete);
    juce::MidiBuffer midi;
    p.processBlock(tampon, midi);
}

class InstanceReseau : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = basePorts();
        ASSERT_GT(base, 1024);
        ASSERT_EQ(portReseau(), base);
    }

    int base = 0;
};

TEST_F(InstanceReseau, BonjourEtListeDesParametres)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    OmbrelleProcessor p;

    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);
    const auto& m = bonjour->message;
    EXPECT_EQ(noms(m),
              juce::StringArray({"type", "id", "plugin", "role", "version", "piste", "logiciel", "parametres"}));
    EXPECT_EQ(m["id"].toString(), p.membre.id);
    EXPECT_EQ(m["plugin"].toString(), "Ombrelle");
    EXPECT_EQ(m["role"].toString(), "plugin");
    EXPECT_EQ(m["version"].toString(), "1.0.0");
    EXPECT_EQ(m["piste"].toString(), "");
    EXPECT_EQ(m["logiciel"].toString(), juce::String(juce::PluginHostType().getHostDescription()));

    struct Attendu
    {
        const char* id;
        const char* nom;
        double brut;
        const char* texte;
    };
    const Attendu attendus[] = {
        {"drive", "Drive", 40.0, "40 %"},
        {"frequence", "Frequency", 120.0, "120 Hz"},
        {"harmoniques", "Harmonics", 0.0, "0.0 dB"},
        {"caractere", "Character", 30.0, "30 % Odd"},
        {"sub", "Sub", 0.0, "0.0 dB"},
        {"ton", "Tone", 4000.0, "4.0 kHz"},
        {"sortie", "Output", 0.0, "0.0 dB"},
        {"mix", "Mix", 100.0, "100 %"},
    };
    const auto* liste = m["parametres"].getArray();
    ASSERT_NE(liste, nullptr);
    ASSERT_EQ(liste->size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& e = liste->getReference(i);
        const auto& a = attendus[i];
        const auto* parametre = p.getParameters()[i];
        SCOPED_TRACE(a.id);
        EXPECT_EQ(noms(e), juce::StringArray({"id", "nom", "valeur", "brut", "texte", "pas"}));
        EXPECT_EQ(e["id"].toString(), a.id);
        EXPECT_EQ(e["nom"].toString(), a.nom);
        // Written with up to 15 decimals: the float comes back unchanged.
        EXPECT_EQ(static_cast<float>(static_cast<double>(e["valeur"])), parametre->getValue());
        EXPECT_DOUBLE_EQ(static_cast<double>(e["brut"]), a.brut);
        EXPECT_EQ(e["texte"].toString(), a.texte);
        EXPECT_EQ(static_cast<int>(e["pas"]), parametre->getNumSteps());
    }
    EXPECT_TRUE(bonjour->texte.contains(R"({"id": "drive", "nom": "Drive", "valeur": 0.400000005960464, )"
                                        R"("brut": 40.0, "texte": "40 %", "pas": 2147483647})"));

    // Harmonics at the bottom of its range reads "Off" with its label, in the
    // next report, which carries the whole list.
    p.parametres.getParameter("harmoniques")->setValueNotifyingHost(0.0f);
    const auto rapport = meneur.attendreMessage("parametres", 1500);
    ASSERT_TRUE(rapport);
    ASSERT_EQ(rapport->message["parametres"].size(), 8);
    EXPECT_EQ(entreeDe(rapport->message, "harmoniques")["texte"].toString(), "Off dB");
    EXPECT_DOUBLE_EQ(static_cast<double>(entreeDe(rapport->message, "harmoniques")["brut"]), -30.0);
}

TEST_F(InstanceReseau, OrdresDuMeneurEnGestesDeLHote)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    OmbrelleProcessor p;
    Hote hote;
    p.addListener(&hote);

    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);

    struct Cas
    {
        juce::var message;
        int indice;
        float brut;
    };
    const Cas cas[] = {
        {messageReglerBrut("drive", 75.0), 0, 75.0f},
        {messageReglerBrut("frequence", 500.0), 1, 250.0f},                      // beyond the range: its end
        {objet({{"type", "regler"}, {"parametre", "harmoniques"}}), 2, -30.0f},  // no value: normalised 0
        {messageReglerValeur("caractere", -0.5), 3, 0.0f},                       // below 0: 0
        {messageReglerBrut("sub", -100.0), 4, -12.0f},                           // below the range: its start
        {messageReglerBrut("ton", 1234.0), 5, 1230.0f},                          // snapped to the 10 Hz steps
        {objet({{"type", "regler"}, {"parametre", "sortie"}, {"brut", 6.0}, {"valeur", 0.1}}), 6, 6.0f},
        {messageReglerValeur("mix", 1.7), 7, 100.0f},  // above 1: 1
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(versJson(c.message));
        hote.vider();
        ASSERT_TRUE(meneur.envoyer(bonjour->membre, c.message));
        const auto fin = "fin " + juce::String(c.indice);
        ASSERT_TRUE(attendre([&] { return hote.lire().contains(fin); }, delaiLien));

        const auto i = juce::String(c.indice);
        EXPECT_EQ(hote.lire(), juce::StringArray("debut " + i, "valeur " + i, "fin " + i));
        EXPECT_FLOAT_EQ(p.valeurs[static_cast<size_t>(c.indice)]->load(), c.brut);
    }

    // An identifier that names no parameter changes nothing: the order sent
    // after it is the only one the host sees.
    hote.vider();
    ASSERT_TRUE(meneur.envoyer(bonjour->membre, messageReglerBrut("inconnu", 3.0)));
    ASSERT_TRUE(meneur.envoyer(bonjour->membre, messageReglerBrut("drive", 20.0)));
    ASSERT_TRUE(attendre([&] { return hote.lire().contains("fin 0"); }, delaiLien));
    EXPECT_EQ(hote.lire(), juce::StringArray({"debut 0", "valeur 0", "fin 0"}));

    // Values that are not numbers change nothing either.
    hote.vider();
    p.membre.reglerBrut("drive", std::numeric_limits<float>::quiet_NaN());
    p.membre.reglerNormalise("drive", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(hote.lire().isEmpty());
    EXPECT_FLOAT_EQ(p.valeurs[0]->load(), 20.0f);

    // The next report carries every change.
    EXPECT_TRUE(attendre(
        [&] {
            const auto rapports = meneur.recus("parametres");
            if (rapports.empty())
                return false;
            const auto& dernier = rapports.back().message;
            return static_cast<double>(entreeDe(dernier, "drive")["brut"]) == 20.0
                   && static_cast<double>(entreeDe(dernier, "frequence")["brut"]) == 250.0
                   && static_cast<double>(entreeDe(dernier, "mix")["brut"]) == 100.0
                   && static_cast<double>(entreeDe(dernier, "ton")["brut"]) == 1230.0;
        },
        1500));

    p.removeListener(&hote);
}

TEST_F(InstanceReseau, NomDePisteDeLHote)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    OmbrelleProcessor p;
    ASSERT_TRUE(meneur.attendreMessage("bonjour", delaiLien));

    p.updateTrackProperties({"Basse 808", juce::Colours::red});
    p.updateTrackProperties({"Basse 808", juce::Colours::blue});
    p.updateTrackProperties({});  // no name: ignored
    ASSERT_TRUE(meneur.attendreMessage("piste", 1500));
    patienter(calme);
    ASSERT_EQ(meneur.compter("piste"), 1);
    EXPECT_EQ(meneur.recus("piste")[0].message["piste"].toString(), "Basse 808");

    p.updateTrackProperties({"Kick", juce::Colours::green});
    const auto second = meneur.attendreMessage("piste", 1500, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message["piste"].toString(), "Kick");
}

TEST_F(InstanceReseau, MesuresTantQueLEntreeVit)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(meneur.attendreMessage("bonjour", delaiLien));

    // No signal yet: nothing.
    patienter(calme);
    EXPECT_EQ(meneur.compter("mesures"), 0);

    // A full-scale peak gives 0 dB, once; the later reports of the same
    // second find no new peak.
    bloc(p, 1.0f);
    const double signal = maintenant();
    const auto premier = meneur.attendreMessage("mesures", 1500);
    ASSERT_TRUE(premier);
    EXPECT_EQ(premier->texte.upToFirstOccurrenceOf(", \"harmoniques\"", false, false),
              R"({"type": "mesures", "entree": 0.0)");
    EXPECT_TRUE(premier->message["harmoniques"].isDouble());
    const auto second = meneur.attendreMessage("mesures", 1500, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(static_cast<double>(second->message["entree"]), -150.0);

    // The reports stop within a pass after the last second with signal.
    attendre([&] { return maintenant() - signal > 1400.0; }, 2000);
    const int envoyes = meneur.compter("mesures");
    EXPECT_LE(envoyes, 4);
    patienter(calme);
    EXPECT_EQ(meneur.compter("mesures"), envoyes);

    // No upper clamp: twice full scale is about +6.02 dB.
    bloc(p, 2.0f);
    const auto fort = meneur.attendreMessage("mesures", 1500, envoyes + 1);
    ASSERT_TRUE(fort);
    EXPECT_EQ(static_cast<float>(static_cast<double>(fort->message["entree"])), 20.0f * std::log10(2.0f));
    EXPECT_NEAR(static_cast<double>(fort->message["entree"]), 6.0206, 1.0e-3);
}

// A leader asks an instance for its live speaker figure: the reports then
// carry it as two extra fields, and a leader that checks every report
// strictly against the fields it has always known (a "mesures" type, finite
// "entree" and "harmoniques" numbers) still reads each one. The figure stops
// when the leader no longer asks.
TEST_F(InstanceReseau, LEcouteDemandeeVoyageDansLesMesures)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 256);
    const auto bonjour = meneur.attendreMessage("bonjour", delaiLien);
    ASSERT_TRUE(bonjour);
    EXPECT_FALSE(p.ecoute.regarde());
    ASSERT_TRUE(meneur.envoyer(bonjour->membre, objet({{"type", "ecouter"}, {"actif", true}})));
    ASSERT_TRUE(attendre([&] { return p.ecoute.regarde(); }, delaiLien));

    // A 55 Hz bass, at the pace of the audio, until a report carries a figure.
    juce::AudioBuffer<float> tampon(2, 480);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto jouer = [&] {
        for (int i = 0; i < 480; ++i)
        {
            phase += 2.0 * 3.141592653589793 * 55.0 / 48000.0;
            for (int c = 0; c < 2; ++c)
                tampon.setSample(c, i, static_cast<float>(0.5 * std::sin(phase)));
        }
        p.processBlock(tampon, midi);
    };
    const auto avecFigure = [&] {
        for (const auto& r : meneur.recus("mesures"))
            if (r.message.hasProperty("ecoute"))
                return true;
        return false;
    };
    const double fin = maintenant() + 5000.0;
    while (!avecFigure() && maintenant() < fin)
    {
        jouer();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(avecFigure());

    const auto stricte = [](const juce::var& m) {
        const auto nombre = [](const juce::var& v) { return v.isDouble() && std::isfinite(static_cast<double>(v)); };
        return m["type"].toString() == "mesures" && nombre(m["entree"]) && nombre(m["harmoniques"]);
    };
    for (const auto& r : meneur.recus("mesures"))
    {
        EXPECT_TRUE(stricte(r.message)) << r.texte;
        if (r.message.hasProperty("ecoute"))
        {
            EXPECT_TRUE(std::isfinite(static_cast<double>(r.message["ecoute"]))) << r.texte;
            EXPECT_EQ(r.message["modeleEcoute"].toString(), "phone");
        }
    }

    ASSERT_TRUE(meneur.envoyer(bonjour->membre, objet({{"type", "ecouter"}, {"actif", false}})));
    EXPECT_TRUE(attendre([&] { return !p.ecoute.regarde(); }, delaiLien));
}

TEST_F(InstanceReseau, CreteRepriseHorsLien)
{
    OmbrelleProcessor p;
    p.prepareToPlay(48000.0, 256);

    // Unlinked, the peak is still taken on every pass.
    bloc(p, 1.0f);
    EXPECT_EQ(p.creteBloc.load(), 1.0f);
    ASSERT_TRUE(attendre([&] { return p.crete.load() == 0.0f; }, 1500));

    // So the loud block from before the link is never reported: the reports
    // after linking carry only the quiet signal that goes on.
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));
    const double fin = maintenant() + delaiScan + 1500;
    while (meneur.compter("mesures") < 2 && maintenant() < fin)
    {
        bloc(p, 0.01f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    const auto mesures = meneur.recus("mesures");
    ASSERT_GE(mesures.size(), 2u);
    for (const auto& m : mesures)
        EXPECT_NEAR(static_cast<double>(m.message["entree"]), -40.0, 0.01);
}

// The destructor's own stops, in its order: each thread must end by itself
// within its time-out (2000 ms for the measurements, 3000 ms for the member),
// not be killed when that runs out.
void arreterDansLesDelais(OmbrelleProcessor& p)
{
    EXPECT_TRUE(p.filMesures->stopThread(2000));
    p.membre.signalThreadShouldExit();
    p.membre.notify();
    EXPECT_TRUE(p.membre.stopThread(3000));
}

TEST_F(InstanceReseau, DestructionDansLesDelais)
{
    // The measurement thread has 2000 ms and the member 3000 ms.
    for (const bool muet : {false, true})
    {
        SCOPED_TRACE(muet ? "leader that never answers" : "linked");
        Ecoute meneur;
        PairBrut pair;
        ASSERT_TRUE(muet ? pair.ecouter(base) : meneur.ecouter(base));

        auto p = std::make_unique<OmbrelleProcessor>();
        ASSERT_TRUE(attendre([&] { return p->membre.estRelie(); }, delaiLien));

        arreterDansLesDelais(*p);
        p.reset();
    }
}

TEST_F(InstanceReseau, DestructionAvecUnMeneurQuiNeLitPas)
{
    // A leader that accepts and then never reads, with small buffers. Track
    // renames and parameter moves fill them; the host's calls return at once,
    // and the instance's teardown ends every thread by itself.
    PairBrut sourd;
    ASSERT_TRUE(sourd.ecouter(base));
    auto p = std::make_unique<OmbrelleProcessor>();
    ASSERT_TRUE(sourd.accepter(delaiLien));
    reduireTampons(*sourd.client, 4096);
    ASSERT_TRUE(attendre([&] { return p->membre.estRelie(); }, delaiLien));

    const auto nom = juce::String::repeatedString("Basse ", 2000);
    auto* drive = p->parametres.getParameter("drive");
    int tour = 0, enAttente = -1, stable = 0;
    const double fin = maintenant() + 20000.0;
    // Renames until well past what the buffers hold and the unread bytes stop
    // growing: the member's thread is then waiting on a send, or has dropped
    // the leader.
    while (p->membre.estRelie() && (tour < 16 || stable < 2) && maintenant() < fin)
    {
        p->updateTrackProperties({nom + juce::String(++tour), juce::Colours::red});
        drive->setValueNotifyingHost(static_cast<float>(tour % 100) / 100.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        const int n = octetsEnAttente(*sourd.client);
        stable = n == enAttente ? stable + 1 : 0;
        enAttente = n;
    }
    EXPECT_GT(enAttente, 0);

    const bool encoreRelie = p->membre.estRelie();
    const double debut = maintenant();
    arreterDansLesDelais(*p);
    p.reset();
    std::cout << "[ mesure ] teardown with a leader that does not read: " << juce::roundToInt(maintenant() - debut)
              << " ms (" << enAttente << " bytes unread, " << tour << " renames, "
              << (encoreRelie ? "still linked" : "already dropped") << ")\n";
}

TEST_F(InstanceReseau, UneAnnonceDe2GioNeCoutePasDeMemoire)
{
    // Nine bytes on the lowest port: a header that announces 2^31-1 bytes and
    // one byte of it, then the program closes. A leader listens one port up.
    PairBrut annonce;
    ASSERT_TRUE(annonce.ecouter(base));
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base + 1));

    auto p = std::make_unique<OmbrelleProcessor>();
    patienter(calme);
    oublierCrete();
    const long avant = memoireResidenteKo();
    ASSERT_TRUE(annonce.accepter(delaiLien));
    ASSERT_TRUE(annonce.ecrire(PairBrut::suite({PairBrut::entete(nombreMagique, 0x7FFFFFFF), juce::MemoryBlock(1)})));
    annonce.client.reset();

    // The member reconnects, to the leader, and the instance's memory stays
    // where it was.
    const auto bonjour = meneur.attendreMessage("bonjour", delaiScan);
    const long crete = memoireCreteKo();
    const long apres = memoireResidenteKo();
    ASSERT_TRUE(bonjour);
    EXPECT_EQ(bonjour->message["id"].toString(), p->membre.id);
    std::cout << "[ mesure ] resident memory " << avant << " kB before a 2 GiB announcement, " << apres
              << " kB after, peak " << crete << " kB\n";
    EXPECT_LT(crete - avant, 64 * 1024);

    arreterDansLesDelais(*p);
}

TEST_F(InstanceReseau, VingtInstancesUnMeneur)
{
    Ecoute meneur;
    ASSERT_TRUE(meneur.ecouter(base));

    std::vector<std::unique_ptr<OmbrelleProcessor>> instances;
    std::set<juce::String> ids;
    for (int i = 0; i < 20; ++i)
    {
        instances.push_back(std::make_unique<OmbrelleProcessor>());
        ids.insert(instances.back()->membre.id);
    }
    ASSERT_EQ(ids.size(), 20u);

    ASSERT_TRUE(attendre([&] { return meneur.compter("bonjour") == 20; }, 15000));
    std::set<juce::String> presentes;
    for (const auto& recu : meneur.recus("bonjour"))
        presentes.insert(recu.message["id"].toString());
    EXPECT_EQ(presentes, ids);

    for (auto& instance : instances)
    {
        arreterDansLesDelais(*instance);
        instance.reset();
    }
    EXPECT_TRUE(attendre([&] { return meneur.membres().empty(); }, delaiLien));
}
}  // namespace
