#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace
{
using Valeurs = std::map<std::string, float>;

Valeurs lire(OmbrelleProcessor& p)
{
    Valeurs v;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(param))
            v[r->getParameterID().toStdString()] = r->convertFrom0to1(r->getValue());
    return v;
}

void regler(OmbrelleProcessor& p, const char* id, float valeur)
{
    auto* r = p.parametres.getParameter(id);
    r->setValueNotifyingHost(r->convertTo0to1(valeur));
}

// Settings far from the defaults, so that a reset to defaults shows.
void reglerAutrement(OmbrelleProcessor& p)
{
    regler(p, "drive", 72.5f);
    regler(p, "frequence", 87.0f);
    regler(p, "harmoniques", -6.3f);
    regler(p, "caractere", 81.0f);
    regler(p, "sub", -4.2f);
    regler(p, "ton", 2510.0f);
    regler(p, "sortie", 3.3f);
    regler(p, "mix", 64.0f);
}

std::string bloc(std::uint32_t magique, std::int32_t longueur, const std::string& texte, bool zeroFinal = true)
{
    std::string b(8, '\0');
    for (int i = 0; i < 4; ++i)
    {
        b[(size_t) i] = (char) ((magique >> (8 * i)) & 0xff);
        b[(size_t) i + 4] = (char) (((std::uint32_t) longueur >> (8 * i)) & 0xff);
    }
    b += texte;
    if (zeroFinal)
        b.push_back('\0');
    return b;
}

constexpr std::uint32_t magique = 0x21324356;

std::string xml(const std::string& racine, const std::string& enfants)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + racine + ">" + enfants + "</" + racine + ">";
}

std::string param(const char* id, const char* valeur)
{
    return std::string("<PARAM id=\"") + id + "\" value=\"" + valeur + "\"/>";
}

TEST(Etat, BlocEcritCommeAttendu)
{
    OmbrelleProcessor p;
    reglerAutrement(p);
    juce::MemoryBlock mb;
    p.getStateInformation(mb);

    ASSERT_GT(mb.getSize(), 9u);
    const auto* o = static_cast<const unsigned char*>(mb.getData());
    EXPECT_EQ(std::memcmp(o, "VC2!", 4), 0);
    const std::uint32_t l = (std::uint32_t) o[4] | ((std::uint32_t) o[5] << 8) | ((std::uint32_t) o[6] << 16)
                            | ((std::uint32_t) o[7] << 24);
    EXPECT_EQ(l, mb.getSize() - 9);
    EXPECT_EQ(o[mb.getSize() - 1], 0);

    const juce::String texte = juce::String::fromUTF8((const char*) o + 8, (int) l);
    EXPECT_TRUE(texte.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE(texte.containsChar('\n'));

    const auto doc = juce::parseXML(texte);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getTagName(), "OMBRELLE");
    EXPECT_EQ(doc->getNumAttributes(), 0);
    EXPECT_EQ(doc->getNumChildElements(), 8);
    for (auto* e : doc->getChildIterator())
    {
        EXPECT_EQ(e->getTagName(), "PARAM");
        EXPECT_EQ(e->getNumAttributes(), 2);
        EXPECT_TRUE(e->hasAttribute("id"));
        EXPECT_TRUE(e->hasAttribute("value"));
        EXPECT_EQ(e->getNumChildElements(), 0);
    }
    EXPECT_FLOAT_EQ((float) doc->getChildByAttribute("id", "ton")->getDoubleAttribute("value"), 2510.0f);
}

TEST(Etat, AllerRetour)
{
    OmbrelleProcessor source;
    reglerAutrement(source);
    juce::MemoryBlock mb;
    source.getStateInformation(mb);

    OmbrelleProcessor cible;
    cible.setStateInformation(mb.getData(), (int) mb.getSize());
    EXPECT_EQ(lire(cible), lire(source));

    OmbrelleProcessor defaut;
    EXPECT_NE(lire(cible), lire(defaut));
}

struct CasBloc
{
    const char* nom;
    std::string octets;
    bool accepte;
};

TEST(Etat, TableDesBlocs)
{
    const std::string tous = param("drive", "12.5") + param("frequence", "200") + param("harmoniques", "-3")
                             + param("caractere", "90") + param("sub", "2") + param("ton", "7000")
                             + param("sortie", "-1.5") + param("mix", "50");
    const std::string bon = xml("OMBRELLE", tous);
    // Two values for one parameter: not well-formed XML.
    const std::string double_ = xml("OMBRELLE", tous + "<PARAM id=\"ton\" value=\"2000\" base64:value=\"AA==\"/>");
    // Well-formed XML that the toolkit's reader never finishes reading.
    const std::string commente = xml("OMBRELLE", tous + "<PARAM id=\"drive\"><!-- x -->y</PARAM>");
    // Well-formed XML but for one byte that no UTF-8 text may hold.
    const std::string malForme = xml("OMBRELLE", tous + "<PARAM id=\"x\" value=\"\xff\"/>");

    const CasBloc cas[] = {
        {"bon bloc", bloc(magique, (std::int32_t) bon.size(), bon), true},
        {"sans zero final", bloc(magique, (std::int32_t) bon.size(), bon, false), true},
        {"plus court que sa longueur", bloc(magique, (std::int32_t) bon.size() + 5000, bon), true},
        {"racine en minuscules", bloc(magique, (std::int32_t) bon.size(), xml("ombrelle", tous)), true},
        {"mauvais nombre magique", bloc(0x21324357, (std::int32_t) bon.size(), bon), false},
        {"longueur nulle", bloc(magique, 0, bon), false},
        {"longueur negative", bloc(magique, -5, bon), false},
        {"pas du XML", bloc(magique, 20, "ceci n'est pas du XML"), false},
        {"XML tronque", bloc(magique, 40, bon), false},
        {"autre racine", bloc(magique, (std::int32_t) bon.size(), xml("PARASOL", tous)), false},
        {"UTF-8 invalide", bloc(magique, (std::int32_t) malForme.size(), malForme), false},
        {"zero dans le texte", bloc(magique, (std::int32_t) bon.size() + 4, bon + std::string("\0<x>", 4)), true},
        {"commentaire puis texte", bloc(magique, (std::int32_t) commente.size(), commente), false},
        {"instruction dans le corps", bloc(magique, 8, std::string("<L><??>o")), false},
        {"attribut en double", bloc(magique, (std::int32_t) double_.size(), double_), false},
        {"huit octets", bloc(magique, 0, "", false), false},
        {"trois octets", std::string("VC2"), false},
        {"vide", std::string(), false},
    };

    for (const auto& c : cas)
    {
        OmbrelleProcessor p;
        reglerAutrement(p);
        const auto avant = lire(p);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        p.setStateInformation(c.octets.data(), (int) c.octets.size());
        const auto sortie = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(sortie, "") << c.nom;

        const auto apres = lire(p);
        if (c.accepte)
        {
            EXPECT_FLOAT_EQ(apres.at("drive"), 12.5f) << c.nom;
            EXPECT_FLOAT_EQ(apres.at("frequence"), 200.0f) << c.nom;
            EXPECT_FLOAT_EQ(apres.at("ton"), 7000.0f) << c.nom;
            EXPECT_FLOAT_EQ(apres.at("mix"), 50.0f) << c.nom;
        }
        else
        {
            EXPECT_EQ(apres, avant) << c.nom;
        }
    }
}

TEST(Etat, ParametreAbsentPrendSaValeurParDefaut)
{
    OmbrelleProcessor p;
    reglerAutrement(p);
    const std::string texte = xml("OMBRELLE", param("drive", "12.5") + param("sub", "2"));
    const auto b = bloc(magique, (std::int32_t) texte.size(), texte);
    p.setStateInformation(b.data(), (int) b.size());

    const Valeurs attendu{{"drive", 12.5f},      {"frequence", 120.0f}, {"harmoniques", 0.0f}, {"caractere", 30.0f},
                          {"sub", 2.0f},         {"ton", 4000.0f},      {"sortie", 0.0f},      {"mix", 100.0f}};
    EXPECT_EQ(lire(p), attendu);
}

TEST(Etat, ValeurNonFiniePrendLaValeurParDefaut)
{
    OmbrelleProcessor p;
    reglerAutrement(p);
    const std::string texte = xml("OMBRELLE", param("drive", "nan") + param("sub", "inf") + param("ton", "-1e999")
                                                  + param("mix", "50") + param("sortie", "1e999"));
    const auto b = bloc(magique, (std::int32_t) texte.size(), texte);
    p.setStateInformation(b.data(), (int) b.size());

    const auto v = lire(p);
    EXPECT_FLOAT_EQ(v.at("drive"), 40.0f);
    EXPECT_FLOAT_EQ(v.at("sub"), 0.0f);
    EXPECT_FLOAT_EQ(v.at("ton"), 4000.0f);
    EXPECT_FLOAT_EQ(v.at("sortie"), 0.0f);
    EXPECT_FLOAT_EQ(v.at("mix"), 50.0f);
    for (auto* raw : p.valeurs)
        EXPECT_TRUE(std::isfinite(raw->load()));
}

TEST(Etat, IdentifiantInconnuNeChangeRien)
{
    OmbrelleProcessor p;
    reglerAutrement(p);
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    auto doc = juce::AudioProcessor::getXmlFromBinary(mb.getData(), (int) mb.getSize());
    ASSERT_NE(doc, nullptr);
    auto* inconnu = doc->createNewChildElement("PARAM");
    inconnu->setAttribute("id", "parapluie");
    inconnu->setAttribute("value", 7.0);

    juce::MemoryBlock modifie;
    juce::AudioProcessor::copyXmlToBinary(*doc, modifie);

    OmbrelleProcessor q;
    q.setStateInformation(modifie.getData(), (int) modifie.getSize());
    EXPECT_EQ(lire(q), lire(p));
    EXPECT_TRUE(q.parametres.state.getChildWithProperty("id", "parapluie").isValid());
}
} // namespace
