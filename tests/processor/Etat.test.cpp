#include "processor/OmbrelleProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The values a saved block holds, read back from its XML. A PARAM without a
// value shows as NaN, so that the comparison with the expected values fails.
Valeurs sauve(OmbrelleProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    Valeurs v;
    const auto doc = juce::AudioProcessor::getXmlFromBinary(mb.getData(), (int) mb.getSize());
    if (doc == nullptr)
        return v;
    for (auto* e : doc->getChildIterator())
        if (p.parametres.getParameter(e->getStringAttribute("id")) != nullptr)
            v[e->getStringAttribute("id").toStdString()] =
                e->hasAttribute("value") ? (float) e->getDoubleAttribute("value") : std::nanf("");
    return v;
}

// Same parameters, each value within a rounding of the expected one.
testing::AssertionResult proches(const Valeurs& obtenu, const Valeurs& attendu)
{
    if (obtenu.size() != attendu.size())
        return testing::AssertionFailure() << obtenu.size() << " values instead of " << attendu.size();
    for (const auto& [id, valeur] : attendu)
    {
        const auto trouve = obtenu.find(id);
        if (trouve == obtenu.end())
            return testing::AssertionFailure() << id << " is missing";
        if (!(std::abs(trouve->second - valeur) <= 1e-4f * std::max(1.0f, std::abs(valeur))))
            return testing::AssertionFailure() << id << " is " << trouve->second << " instead of " << valeur;
    }
    return testing::AssertionSuccess();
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
    // "/" written in two bytes (C1 AF): an overlong form, not UTF-8.
    const std::string troisLong = xml("OMBRELLE", tous
                                                      + "<PARAM id=\"x\" value=\"a\xc1\xaf"
                                                        "b\"/>");
    // Character references cut short or without digits.
    const std::string referenceHex = xml("OMBRELLE", tous + "<PARAM id=\"x\" value=\"&#XD\"/>");
    const std::string referenceVide = xml("OMBRELLE", tous + "<PARAM id=\"x\" value=\"1\"/>&#=");
    // Well-formed, and the same with a valid reference and a valid multi-byte
    // character: they are carried, not refused.
    const std::string references =
        xml("OMBRELLE", tous + "<PARAM id=\"x\" value=\"&#xD;&#65;&amp;\xc3\xa9\xf0\x9f\x8e\xb8\"/>");
    // A declaration that names another encoding: the block is UTF-8 all the same.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><OMBRELLE>" + tous + "</OMBRELLE>";
    // A document type may declare entities: never part of a saved state.
    const std::string doctype = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE OMBRELLE [<!ENTITY v \"7\">]>"
                                "<OMBRELLE>"
                                + tous + "</OMBRELLE>";
    // Elements nested far deeper than a state ever is.
    std::string profond;
    for (int i = 0; i < 5000; ++i)
        profond += "<PARAM>";
    for (int i = 0; i < 5000; ++i)
        profond += "</PARAM>";
    const std::string enfoui = xml("OMBRELLE", tous + profond);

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
        {"instruction dans le corps",
         bloc(magique, 8,
              std::string("<L><?"
                          "?>o")),
         false},
        {"attribut en double", bloc(magique, (std::int32_t) double_.size(), double_), false},
        {"UTF-8 trop long", bloc(magique, (std::int32_t) troisLong.size(), troisLong), false},
        {"reference &#XD", bloc(magique, (std::int32_t) referenceHex.size(), referenceHex), false},
        {"reference &#=", bloc(magique, (std::int32_t) referenceVide.size(), referenceVide), false},
        {"references valides", bloc(magique, (std::int32_t) references.size(), references), true},
        {"autre encodage declare", bloc(magique, (std::int32_t) latin1.size(), latin1), true},
        {"type de document", bloc(magique, (std::int32_t) doctype.size(), doctype), false},
        {"imbrication profonde", bloc(magique, (std::int32_t) enfoui.size(), enfoui), false},
        {"huit octets", bloc(magique, 0, "", false), false},
        {"trois octets", std::string("VC2"), false},
        {"vide", std::string(), false},
    };

    const Valeurs tousLus{{"drive", 12.5f}, {"frequence", 200.0f}, {"harmoniques", -3.0f}, {"caractere", 90.0f},
                          {"sub", 2.0f},    {"ton", 7000.0f},      {"sortie", -1.5f},      {"mix", 50.0f}};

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
            EXPECT_TRUE(proches(apres, tousLus)) << c.nom;
            // And the next save writes all eight values back.
            EXPECT_TRUE(proches(sauve(p), tousLus)) << c.nom;
        }
        else
        {
            EXPECT_EQ(apres, avant) << c.nom;
        }
    }
}

TEST(Etat, ParametreAbsentPrendSaValeurParDefaut)
{
    const std::string texte = xml("OMBRELLE", param("drive", "12.5") + param("sub", "2"));
    const auto b = bloc(magique, (std::int32_t) texte.size(), texte);
    const Valeurs attendu{{"drive", 12.5f}, {"frequence", 120.0f}, {"harmoniques", 0.0f}, {"caractere", 30.0f},
                          {"sub", 2.0f},    {"ton", 4000.0f},      {"sortie", 0.0f},      {"mix", 100.0f}};

    // From other settings, and from a new instance whose missing parameters
    // are already at their defaults and so never change.
    for (const bool neuf : {false, true})
    {
        OmbrelleProcessor p;
        if (!neuf)
            reglerAutrement(p);
        p.setStateInformation(b.data(), (int) b.size());
        EXPECT_EQ(lire(p), attendu) << neuf;
        // The parameters the block lacked are saved with their values too.
        EXPECT_TRUE(proches(sauve(p), attendu)) << neuf;
    }
}

// "1e39" and "3.5e38" are finite as doubles and infinite once narrowed to a
// parameter's float: they count as absent like "1e999", never as the range's
// end.
TEST(Etat, ValeurNonFiniePrendLaValeurParDefaut)
{
    const std::string texte =
        xml("OMBRELLE", param("drive", "nan") + param("sub", "inf") + param("ton", "-1e999") + param("mix", "50")
                            + param("sortie", "1e39") + param("frequence", "3.5e38") + param("caractere", "-1e39")
                            + param("harmoniques", "3.4e38"));
    const auto b = bloc(magique, (std::int32_t) texte.size(), texte);

    for (const bool neuf : {false, true})
    {
        OmbrelleProcessor p;
        if (!neuf)
            reglerAutrement(p);
        p.setStateInformation(b.data(), (int) b.size());

        const auto v = lire(p);
        EXPECT_FLOAT_EQ(v.at("drive"), 40.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("sub"), 0.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("ton"), 4000.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("sortie"), 0.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("mix"), 50.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("frequence"), 120.0f) << neuf;
        EXPECT_FLOAT_EQ(v.at("caractere"), 30.0f) << neuf;
        // Finite as a float: the range's end, as any large value.
        EXPECT_FLOAT_EQ(v.at("harmoniques"), 12.0f) << neuf;
        for (auto* raw : p.valeurs)
            EXPECT_TRUE(std::isfinite(raw->load())) << neuf;
        EXPECT_TRUE(proches(sauve(p), v)) << neuf;
    }
}

// An exponent of many digits overflowed the toolkit's reader (an int): it
// reads as the number it is, infinite (so absent, the default) or zero, and
// leading zeros of an exponent still count for nothing.
TEST(Etat, ExposantDeNombreuxChiffres)
{
    const std::string texte = xml("OMBRELLE", param("drive", "1e4000000000") + param("caractere", "5e-4000000000")
                                                  + param("harmoniques", "-3e-0000000000000000001")
                                                  + param("mix", "0.5e+00000000000000000002"));
    const auto b = bloc(magique, (std::int32_t) texte.size(), texte);

    OmbrelleProcessor p;
    reglerAutrement(p);
    p.setStateInformation(b.data(), (int) b.size());
    const auto v = lire(p);
    EXPECT_FLOAT_EQ(v.at("drive"), 40.0f);
    EXPECT_FLOAT_EQ(v.at("caractere"), 0.0f);
    EXPECT_NEAR(v.at("harmoniques"), -0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(v.at("mix"), 50.0f);
}

// The toolkit's binary text announces its size before the dot, and its
// decoder allocates that size first: an announcement the characters cannot
// fill, or of nothing, is kept as text, never decoded.
TEST(Etat, BinaireAnnonceTropGrandResteDuTexte)
{
    struct Cas
    {
        const char* valeur;
        bool binaire;
    } cas[] = {{"3.AAEC", true},  {"2000000000.AA", false}, {"0.", false}, {"-5.AA", false}, {"4.AAEC", false},
               {"5.AAEC", false}, {"99999999999.A", false}, {".AA", false}};
    for (const auto& c : cas)
    {
        OmbrelleProcessor p;
        const std::string texte =
            xml("OMBRELLE", param("drive", "12.5") + "<PARAM id=\"x\" base64:data=\"" + c.valeur + "\"/>");
        const auto b = bloc(magique, (std::int32_t) texte.size(), texte);
        p.setStateInformation(b.data(), (int) b.size());
        EXPECT_FLOAT_EQ(lire(p).at("drive"), 12.5f) << c.valeur;
        const auto x = p.parametres.state.getChildWithProperty("id", "x");
        ASSERT_TRUE(x.isValid()) << c.valeur;
        if (c.binaire)
            EXPECT_TRUE(x.getProperty("data").isBinaryData()) << c.valeur;
        else
            EXPECT_EQ(x.getProperty("base64:data").toString(), juce::String(c.valeur)) << c.valeur;
    }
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
}  // namespace
