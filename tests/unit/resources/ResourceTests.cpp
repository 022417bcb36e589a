/*
 * Checks the compiled-in resources: the registry's names and their order, lookup by name, and the
 * content of each embedded asset (font, PNG images, impulse-response WAV and SVG icons). The
 * helpers rebuild the registry list, the identifier-mangling rule and the lookup hash on their
 * own, so the generated tables are compared against independent results rather than against
 * themselves. Image and WAV headers are read directly at fixed byte offsets and also decoded
 * through the framework's readers. A header the framework would accept but that differs from the
 * listed format therefore still fails. The face images are also checked pixel by pixel against the
 * main view's layout numbers.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
// Everything in the registry apart from the factory presets, in registry order.
const std::vector<std::string> fixedResourceNames = {
    "brelva_IR_1_wav", "Lexend_ttf", "menu_svg", "save_svg",
    "background_png", "bypassed_png", "rotary_small_off_png", "rotary_small_png", "shadow_off_png", "shadow_on_png",
    "button_on_png", "button_off_png",
    "face_0_png", "face_1_png", "face_2_png", "face_3_png", "face_4_png", "face_5_png", "face_6_png",
    "DLY_over_png", "DLY_on_png", "EQ_over_png", "EQ_on_png", "FX_over_png", "FX_on_png", "REV_over_png", "REV_on_png",
    "big_ON_png", "lush_ON_png", "short_ON_png", "small_ON_png",
    "knob_1_jaune_png", "knob_2_gris_png", "knob_2_jaune_png", "knob_3_gris_png", "knob_3_jaune_png", "knob_4_png",
    "knob_5_png", "delay_label_png", "delay_left_down_png", "delay_left_up_png", "delay_right_down_png",
    "delay_right_up_png",
};

// True for any name that ends in the preset suffix and has at least one character before it, so
// the bare suffix on its own is not a preset name.
bool isPresetName (const std::string& name)
{
    const std::string suffix = "_brelva_preset";
    // Compares only the last suffix.size() characters; the size check before it keeps the start
    // offset from going below zero.
    return name.size() > suffix.size() && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Copies the generated name table into strings, in table order, so tests can compare it with
// std::vector equality.
std::vector<std::string> registryNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
        names.emplace_back (BinaryResources::namedResourceList[i]);
    return names;
}

// The resource compiler's rule for turning a file name into an identifier.
std::string mangle (const std::string& fileName)
{
    std::string name;
    for (char c : fileName)
    {
        // Blanks and dots become underscores and other letters, digits and underscores are kept;
        // every other character is dropped. For example, "80's Pop.brelva_preset" becomes
        // "80s_Pop_brelva_preset" before the leading-digit step.
        if (c == ' ' || c == '.')
            name += '_';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    }
    // An identifier cannot begin with a digit, so one underscore is added in front:
    // "80s_Pop_brelva_preset" becomes "_80s_Pop_brelva_preset".
    if (! name.empty() && name[0] >= '0' && name[0] <= '9')
        name = "_" + name;
    return name;
}

// Polynomial hash with multiplier 31 over the name's bytes, wrapping modulo 2^32.
uint32_t nameHash (const char* name)
{
    uint32_t h = 0;
    // Each byte goes through signed char, so a byte of 0x80 or above adds a negative amount
    // (sign-extended) instead of its unsigned value.
    for (; *name != 0; ++name)
        h = 31u * h + (uint32_t) (int32_t) (signed char) *name;
    return h;
}

// Pointer and byte count as the lookup returns them; a failed lookup leaves data null.
struct Blob
{
    const char* data = nullptr;
    int size = 0;
};

// getNamedResource writes the size through its reference argument, so the size is filled in by the
// same call that gives the pointer.
Blob resource (const char* name)
{
    Blob blob;
    blob.data = BinaryResources::getNamedResource (name, blob.size);
    return blob;
}

// The impulse response must come first, then every preset in one unbroken run, then the fixed
// resources in exactly the order listed above.
TEST (ResourceRegistry, HoldsEveryFixedResourceInOrderWithThePresetsAfterTheImpulseResponse)
{
    const auto names = registryNames();
    ASSERT_FALSE (names.empty());

    // Splits the registry into presets, which are only counted, and everything else, which keeps
    // its order for the exact comparison.
    std::vector<std::string> fixed;
    size_t presetCount = 0;
    for (const auto& name : names)
    {
        if (isPresetName (name))
            ++presetCount;
        else
            fixed.push_back (name);
    }

    EXPECT_EQ (fixed, fixedResourceNames) << "non-preset resources, exact order";
    EXPECT_EQ (names.size(), fixedResourceNames.size() + presetCount) << "total = 43 + presets";
    EXPECT_EQ (names.front(), "brelva_IR_1_wav") << "first entry";

    // Indices 1 to presetCount must all be presets. Together with the exact fixed order, this puts
    // the whole preset run directly after the impulse response.
    for (size_t i = 1; i <= presetCount; ++i)
        EXPECT_TRUE (isPresetName (names[i])) << "presets follow the impulse response as one run, index " << i;
}

// For every registry entry, looking it up by name gives data, its size is positive, and the
// original file name agrees with the parallel originalFilenames table at the same index.
TEST (ResourceRegistry, EveryResourceIsFoundByNameAndEndsWithAnUncountedZeroByte)
{
    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        const char* name = BinaryResources::namedResourceList[i];
        const auto blob = resource (name);
        ASSERT_NE (blob.data, nullptr) << name;
        EXPECT_GT (blob.size, 0) << name;
        // Reads one byte past the counted size, so each embedded array must carry a trailing zero
        // that is not included in its size.
        EXPECT_EQ (blob.data[blob.size], 0) << "byte after the counted bytes of " << name;
        EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename (name), BinaryResources::originalFilenames[i])
            << name;
    }
}

TEST (ResourceRegistry, NamesAreMangledFileNames)
{
    // Worked examples of the rule: in the second case "&" is dropped, but the blanks on both sides
    // of it each become an underscore, which gives the double underscore.
    EXPECT_EQ (mangle ("80's Pop.brelva_preset"), "_80s_Pop_brelva_preset") << "leading digit, apostrophe, blank";
    EXPECT_EQ (mangle ("Dist & Wet Adlib.brelva_preset"), "Dist__Wet_Adlib_brelva_preset") << "ampersand";

    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
        EXPECT_EQ (mangle (BinaryResources::originalFilenames[i]), BinaryResources::namedResourceList[i])
            << "file " << BinaryResources::originalFilenames[i];

    const auto names = registryNames();
    // The lookup of the two sample preset names is checked only when the build embeds presets at
    // all.
    const bool hasPresets = std::any_of (names.begin(), names.end(), isPresetName);
    if (hasPresets)
    {
        EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename ("_80s_Pop_brelva_preset"),
                      "80's Pop.brelva_preset");
        EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename ("Dist__Wet_Adlib_brelva_preset"),
                      "Dist & Wet Adlib.brelva_preset");
    }
}

// The lookup matches on the hash alone, so two registry names with the same hash would find the
// same resource; every hash must therefore be distinct.
TEST (ResourceRegistry, LookupHashesAreDistinctAndMatchKnownValues)
{
    EXPECT_EQ (nameHash ("menu_svg"), 3691527044u) << "menu_svg";
    // The same hash seen as a signed 32-bit value, so the result matches whether the lookup
    // compares signed or unsigned numbers.
    EXPECT_EQ ((int32_t) nameHash ("menu_svg"), -603440252) << "menu_svg as signed";
    EXPECT_EQ (nameHash ("background_png"), 1427828632u) << "background_png";

    std::set<uint32_t> hashes;
    for (const auto& name : registryNames())
        EXPECT_TRUE (hashes.insert (nameHash (name.c_str())).second) << "hash collision at " << name;

    // The compiled lookup matches on the hash alone, so a different name with the same hash
    // ('m','e' -> 'n','F' keeps 31 * a + b) finds the same resource: proof that it hashes as above.
    ASSERT_EQ (nameHash ("nFnu_svg"), nameHash ("menu_svg"));
    int size = 0;
    EXPECT_EQ (BinaryResources::getNamedResource ("nFnu_svg", size), BinaryResources::menu_svg) << "nFnu_svg";
    EXPECT_EQ (size, BinaryResources::menu_svgSize) << "nFnu_svg";
}

// The pointer and size from the lookup must be the very constants the generator emits, not copies
// of them.
TEST (ResourceRegistry, LookupByNameGivesTheGeneratedConstants)
{
    const auto font = resource ("Lexend_ttf");
    EXPECT_EQ (font.data, BinaryResources::Lexend_ttf) << "Lexend_ttf pointer";
    EXPECT_EQ (font.size, BinaryResources::Lexend_ttfSize) << "Lexend_ttf size";

    const auto menu = resource ("menu_svg");
    EXPECT_EQ (menu.data, BinaryResources::menu_svg) << "menu_svg pointer";
    EXPECT_EQ (menu.size, BinaryResources::menu_svgSize) << "menu_svg size";
}

// Covers a file name given instead of an identifier, an empty string, an unknown name and a null
// pointer.
TEST (ResourceRegistry, UnknownNullAndEmptyNamesGiveNullAndZeroSize)
{
    for (const char* name : { "Lexend.ttf", "", "no_such_resource", static_cast<const char*> (nullptr) })
    {
        // Starts from a nonzero value, so a lookup that failed without writing the size would be
        // caught.
        int size = 12345;
        EXPECT_EQ (BinaryResources::getNamedResource (name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ (size, 0) << (name ? name : "(null)");
    }
}

// Lookup takes the mangled identifier only; the file name itself, the empty string and null all
// give null.
TEST (ResourceRegistry, OriginalFilenameLookup)
{
    EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename ("knob_4_png"), "knob_4.png") << "knob_4_png";
    EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename ("brelva_IR_1_wav"), "brelva_IR_1.wav")
        << "brelva_IR_1_wav";
    EXPECT_EQ (BinaryResources::getNamedResourceOriginalFilename ("knob_4.png"), nullptr) << "a file name";
    EXPECT_EQ (BinaryResources::getNamedResourceOriginalFilename (""), nullptr) << "empty name";
    EXPECT_EQ (BinaryResources::getNamedResourceOriginalFilename (nullptr), nullptr) << "null name";
}

// Loading the embedded bytes as a typeface proves the data is a usable font and that its family is
// Lexend in the Regular style.
TEST (EmbeddedFont, IsLexendRegular)
{
    const auto font = resource ("Lexend_ttf");
    ASSERT_NE (font.data, nullptr);
    auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
    ASSERT_NE (typeface, nullptr) << "font data loads";
    EXPECT_EQ (typeface->getName(), "Lexend") << "family";
    EXPECT_EQ (typeface->getStyle(), "Regular") << "style";
}

// ---------------------------------------------------------------------------------------------

struct ImageRow
{
    const char* name;
    int width, height;
    // Alpha of the top-left pixel: -1 opaque, 0 clear, 1 partly transparent.
    int corner;
};

// One row per embedded PNG, with the pixel size the header and the decoder must both report. Its
// row count is checked below against the 39 images of the registry.
const ImageRow imageTable[] = {
    { "background_png", 1806, 1058, -1 },  { "bypassed_png", 1807, 1059, 1 },
    { "rotary_small_off_png", 76, 76, 0 }, { "rotary_small_png", 76, 76, 0 },
    { "shadow_off_png", 68, 68, 0 },       { "shadow_on_png", 68, 68, 0 },
    { "button_on_png", 735, 424, 0 },      { "button_off_png", 735, 424, 0 },
    { "face_0_png", 412, 1058, 0 },        { "face_1_png", 412, 1056, 0 },
    { "face_2_png", 470, 1056, 0 },        { "face_3_png", 468, 1056, 0 },
    { "face_4_png", 470, 1056, 0 },        { "face_5_png", 434, 1056, 0 },
    { "face_6_png", 526, 1058, 0 },        { "DLY_over_png", 1521, 1160, 0 },
    { "DLY_on_png", 1521, 1160, 0 },       { "EQ_over_png", 1521, 1160, 0 },
    { "EQ_on_png", 1521, 1160, 0 },        { "FX_over_png", 1521, 1160, 0 },
    { "FX_on_png", 1521, 1160, 0 },        { "REV_over_png", 1521, 1160, 0 },
    { "REV_on_png", 1521, 1160, 0 },       { "big_ON_png", 88, 52, 0 },
    { "lush_ON_png", 88, 52, 0 },          { "short_ON_png", 88, 52, 0 },
    { "small_ON_png", 88, 52, 0 },         { "knob_1_jaune_png", 660, 658, 0 },
    { "knob_2_gris_png", 629, 626, 0 },    { "knob_2_jaune_png", 629, 626, 0 },
    { "knob_3_gris_png", 478, 470, 0 },    { "knob_3_jaune_png", 478, 470, 0 },
    { "knob_4_png", 512, 512, 0 },         { "knob_5_png", 352, 352, 0 },
    { "delay_label_png", 978, 554, 0 },    { "delay_left_down_png", 121, 140, 0 },
    { "delay_left_up_png", 479, 554, 0 },  { "delay_right_down_png", 120, 140, 0 },
    { "delay_right_up_png", 493, 554, 0 },
};

// PNG stores header integers most significant byte first.
uint32_t bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (uint32_t (b[0]) << 24) | (uint32_t (b[1]) << 16) | (uint32_t (b[2]) << 8) | uint32_t (b[3]);
}

TEST (EmbeddedImages, AreRgbaPngsOfTheirListedSizes)
{
    EXPECT_EQ (std::size (imageTable), 39u) << "image count";

    for (const auto& row : imageTable)
    {
        const auto blob = resource (row.name);
        ASSERT_NE (blob.data, nullptr) << row.name;
        // Signature (8 bytes) plus the IHDR length and type (8) plus its data (13) plus its CRC
        // (4) makes 33 bytes. A blob must be longer than that before any header offset is read.
        ASSERT_GT (blob.size, 33) << row.name;

        EXPECT_EQ (std::memcmp (blob.data, "\x89PNG\r\n\x1a\n", 8), 0) << "PNG signature of " << row.name;
        EXPECT_EQ (std::memcmp (blob.data + 12, "IHDR", 4), 0) << "first chunk of " << row.name;
        // The width and height start at byte 16, right after the signature, the 4-byte chunk
        // length and the "IHDR" type.
        EXPECT_EQ (bigEndian32 (blob.data + 16), (uint32_t) row.width) << "header width of " << row.name;
        EXPECT_EQ (bigEndian32 (blob.data + 20), (uint32_t) row.height) << "header height of " << row.name;
        EXPECT_EQ (blob.data[24], 8) << "bit depth of " << row.name;
        // In PNG, bit depth 8 with colour type 6 means 8-bit RGBA, so every image carries an alpha
        // channel.
        EXPECT_EQ (blob.data[25], 6) << "colour type (RGBA) of " << row.name;

        const auto image = juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.size);
        ASSERT_TRUE (image.isValid()) << row.name << " decodes";
        EXPECT_EQ (image.getWidth(), row.width) << row.name;
        EXPECT_EQ (image.getHeight(), row.height) << row.name;
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB) << row.name;

        // Only the top-left pixel is sampled; its alpha is compared with the row's corner class.
        const auto alpha = image.getPixelAt (0, 0).getAlpha();
        if (row.corner < 0)
            EXPECT_EQ (alpha, 255) << "opaque corner of " << row.name;
        else if (row.corner == 0)
            EXPECT_EQ (alpha, 0) << "clear corner of " << row.name;
        else
            EXPECT_TRUE (alpha > 0 && alpha < 255) << "see-through corner of " << row.name << ": " << (int) alpha;
    }
}

TEST (EmbeddedImages, FacesGrowMoreIntenseWithTheirIndex)
{
    // The calm face is drawn in cool colours and the last in hot ones: compare the red share of the
    // visible pixels at the two ends.
    auto redShare = [] (const char* name)
    {
        // The image is sampled on every fourth pixel in each direction and weighted by alpha, so
        // transparent areas add nothing and fainter pixels count less.
        const auto blob = resource (name);
        const auto image = juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.size);
        double red = 0, blue = 0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4)
            {
                const auto c = image.getPixelAt (x, y);
                red += c.getRed() * c.getFloatAlpha();
                blue += c.getBlue() * c.getFloatAlpha();
            }
        // The lower bound of 1.0 keeps a fully transparent image from dividing by zero; such an
        // image scores 0.
        return red / std::max (red + blue, 1.0);
    };

    EXPECT_GT (redShare ("face_6_png"), redShare ("face_0_png") + 0.2) << "face 6 against face 0, margin 0.2";
}

// The main view draws a face at its left edge, scaled to the view's height, with the Comp knob to
// its right. No face pixel may land on the knob or on the ring, ticks, numbers and "COMP" caption
// drawn round it (all within 1.52 knob radii of its centre), and nothing stronger than a faded glow
// may reach the image border, where the window's edge would cut it off.
TEST (EmbeddedImages, FacesStayClearOfTheCompKnobAndTheBorder)
{
    // The view size the layout numbers below are fractions of.
    const auto width = 903.0f, height = 529.0f;
    // With these numbers: min(178.75, 182.55) gives a knob side of 178.75, so the centre is near
    // (326.4, 265.3) and the keep-out radius is 1.52 × 89.37 ≈ 135.8 view pixels.
    const auto knobSide = std::min (0.19795f * width, 0.345075f * height);
    const auto knobX = 0.262525f * width + knobSide / 2.0f, knobY = 0.332462f * height + knobSide / 2.0f;
    const auto keepOut = 1.52f * knobSide / 2.0f;
    const int borderBand = 8, borderAlphaTolerance = 8;

    for (int k = 0; k <= 6; ++k)
    {
        const auto name = "face_" + std::to_string (k) + "_png";
        const auto blob = resource (name.c_str());
        const auto image = juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.size);
        ASSERT_TRUE (image.isValid()) << name;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // The face is fitted to the view without distortion. For face_0 (412 × 1058) that gives
        // min(2.19, 0.5) = 0.5, so it is drawn 529 high, and top is 0.
        const auto scale = std::min (width / (float) image.getWidth(), height / (float) image.getHeight());
        const auto top = (height - (float) image.getHeight() * scale) / 2.0f;
        int onKnob = 0, strongestAtBorder = 0;
        juce::Point<int> firstOnKnob;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto alpha = (int) pixels.getPixelColour (x, y).getAlpha();
                if (alpha == 0)
                    continue;

                // Maps the centre of each image pixel into view coordinates; x has no offset
                // because the face is drawn at the view's left edge.
                const auto viewX = ((float) x + 0.5f) * scale, viewY = top + ((float) y + 0.5f) * scale;
                // The post-increment makes the comparison true only for the first offending pixel,
                // so firstOnKnob keeps where the first one was found while onKnob keeps counting.
                if (std::hypot (viewX - knobX, viewY - knobY) < keepOut && onKnob++ == 0)
                    firstOnKnob = { x, y };

                // The distance to the nearest image edge; any visible pixel closer than borderBand
                // pixels raises the strongest border alpha.
                if (std::min ({ x, y, image.getWidth() - 1 - x, image.getHeight() - 1 - y }) < borderBand)
                    strongestAtBorder = std::max (strongestAtBorder, alpha);
            }
        }

        EXPECT_EQ (onKnob, 0) << name << ": pixels drawn over the Comp knob and its labels (alpha above 0), first at "
                              << firstOnKnob.toString();
        EXPECT_LE (strongestAtBorder, borderAlphaTolerance)
            << name << ": strongest alpha within " << borderBand << " px of the image border (tolerance " << borderAlphaTolerance << " of 255)";
    }
}

// ---------------------------------------------------------------------------------------------

struct WavView
{
    // Raw WAV bytes; every read trusts that its offset is inside size.
    const char* data;
    int size;

    // RIFF integers are little-endian, the opposite byte order to the PNG reads above.
    uint32_t u32 (int at) const
    {
        const auto* b = reinterpret_cast<const unsigned char*> (data + at);
        return uint32_t (b[0]) | (uint32_t (b[1]) << 8) | (uint32_t (b[2]) << 16) | (uint32_t (b[3]) << 24);
    }
    uint16_t u16 (int at) const
    {
        const auto* b = reinterpret_cast<const unsigned char*> (data + at);
        return uint16_t (b[0] | (b[1] << 8));
    }
    bool tag (int at, const char* id) const { return std::memcmp (data + at, id, 4) == 0; }

    // A 44-byte header, then interleaved stereo frames of 6 bytes (3 per channel). This layout
    // holds only when the data chunk directly follows a 16-byte fmt chunk, as the two-chunk test
    // checks.
    double sample (int frame, int channel) const
    {
        const auto* b = reinterpret_cast<const unsigned char*> (data + 44 + frame * 6 + channel * 3);
        int32_t v = int32_t (b[0]) | (int32_t (b[1]) << 8) | (int32_t (b[2]) << 16);
        // Sign-extends the 24-bit value: when bit 23 is set, subtracting 2^24 makes the value
        // negative.
        if (v & 0x800000)
            v -= 0x1000000;
        // Dividing by 2^23 maps the samples into [-1, 1).
        return v / 8388608.0;
    }
};

TEST (ImpulseResponse, IsATwoChunkStereo24BitWaveFile)
{
    const auto blob = resource ("brelva_IR_1_wav");
    // 44 header bytes plus 216000 data bytes; at 6 bytes per frame that is 36000 frames, 0.75 s at
    // 48 kHz.
    ASSERT_EQ (blob.size, 216044) << "file size";
    const WavView wav { blob.data, blob.size };

    EXPECT_TRUE (wav.tag (0, "RIFF")) << "RIFF id";
    // The RIFF size counts everything after its own 8-byte id and size field: 216044 - 8.
    EXPECT_EQ (wav.u32 (4), 216036u) << "RIFF size";
    EXPECT_TRUE (wav.tag (8, "WAVE")) << "WAVE id";
    EXPECT_TRUE (wav.tag (12, "fmt ")) << "first chunk";
    EXPECT_EQ (wav.u32 (16), 16u) << "fmt size";
    EXPECT_EQ (wav.u16 (20), 1) << "format";
    EXPECT_EQ (wav.u16 (22), 2) << "channels";
    EXPECT_EQ (wav.u32 (24), 48000u) << "sample rate";
    // 48000 frames per second × 6 bytes per frame; block align and bits below give the same 2 × 3
    // bytes.
    EXPECT_EQ (wav.u32 (28), 288000u) << "bytes per second";
    EXPECT_EQ (wav.u16 (32), 6) << "block align";
    EXPECT_EQ (wav.u16 (34), 24) << "bits";
    EXPECT_TRUE (wav.tag (36, "data")) << "second chunk";
    EXPECT_EQ (wav.u32 (40), 216000u) << "data size";
}

TEST (ImpulseResponse, FrameworkReaderAcceptsIt)
{
    const auto blob = resource ("brelva_IR_1_wav");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (blob.data, (size_t) blob.size, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // 36000 samples per channel, as found from the data size above.
    EXPECT_EQ (reader->lengthInSamples, 36000);
    EXPECT_EQ (reader->bitsPerSample, 24u);
}

TEST (ImpulseResponse, DecaysAndIsDecorrelated)
{
    const auto blob = resource ("brelva_IR_1_wav");
    ASSERT_EQ (blob.size, 216044);
    const WavView wav { blob.data, blob.size };
    // A window of 4800 frames is 0.1 s at 48 kHz.
    const int frames = 36000, window = 4800;

    auto rms = [&] (int channel, int start)
    {
        double sum = 0;
        for (int i = start; i < start + window; ++i)
            sum += wav.sample (i, channel) * wav.sample (i, channel);
        return std::sqrt (sum / window);
    };

    for (int ch = 0; ch < 2; ++ch)
    {
        const double head = rms (ch, 0), tail = rms (ch, frames - window);
        EXPECT_GT (head, 0.01) << "first 0.1 s audible, channel " << ch;
        // A ratio of 0.01 in RMS amplitude is 40 dB.
        EXPECT_LT (tail, head * 0.01) << "last 0.1 s at least 40 dB down, channel " << ch;
    }

    double lr = 0, ll = 0, rr = 0;
    // The first 14400 frames (0.3 s) give the normalised cross-correlation of left against right;
    // a value near 1 in absolute terms would mean the two channels are nearly the same up to sign.
    for (int i = 0; i < 14400; ++i)
    {
        const double l = wav.sample (i, 0), r = wav.sample (i, 1);
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.5) << "left/right correlation over 0.3 s, limit 0.5";
}

// ---------------------------------------------------------------------------------------------

struct IconRow
{
    // Width and height are kept as text because they are compared with the SVG attribute strings.
    const char* name;
    const char* width;
    const char* height;
};

TEST (EmbeddedIcons, AreBlackFilledSvgsOfTheirSizes)
{
    for (const auto& row : { IconRow { "menu_svg", "59", "65" }, IconRow { "save_svg", "66", "65" } })
    {
        const auto blob = resource (row.name);
        ASSERT_NE (blob.data, nullptr) << row.name;
        // The byte count bounds the text, so the trailing zero byte is not needed here.
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (blob.data, blob.size));
        ASSERT_NE (xml, nullptr) << row.name << " parses";
        EXPECT_TRUE (xml->hasTagName ("svg")) << row.name;
        EXPECT_EQ (xml->getStringAttribute ("width"), row.width) << row.name;
        EXPECT_EQ (xml->getStringAttribute ("height"), row.height) << row.name;
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), juce::String ("0 0 ") + row.width + " " + row.height)
            << row.name;

        // Only the root's direct children are checked: every one that has a fill must use exactly
        // #000000, and at least one must have a fill.
        int filled = 0;
        for (auto* e : xml->getChildIterator())
        {
            if (e->hasAttribute ("fill"))
            {
                ++filled;
                EXPECT_EQ (e->getStringAttribute ("fill"), "#000000") << row.name << " element " << e->getTagName();
            }
        }
        EXPECT_GT (filled, 0) << row.name;

        // The icon button recolours by replacing exactly opaque black.
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << row.name;
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_FALSE (bounds.isEmpty()) << row.name;
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colour (0x66ffaf06))) << row.name;
    }
}
} // namespace
