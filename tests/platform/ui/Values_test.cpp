/*
 * Checks the value types for colours, fonts and images, and the bundle that looks them up by name
 * in a folder. The image tests feed hand-built header bytes to Image::fromData, and the bundle
 * tests write such bytes to real files in a temporary folder. What a bundle reads is shared across
 * the process, and so are the kit and main folders, so the order of setting a folder, writing
 * files and looking names up matters. Tests that set a process-wide folder put it back to the
 * empty string at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ResourceBundle.h"
#include "tests/platform/ui/TestImages.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;

TEST(Color, ComponentsAndEquality) {
  EXPECT_EQ(Color::black(), Color(0, 0, 0, 1));
  EXPECT_EQ(Color::white(), Color::fromRGBA255(255, 255, 255));
  EXPECT_EQ(Color::clear().a(), 0);
  EXPECT_NE(Color::black(), Color::clear());
  // With no alpha argument the colour is opaque, which is where the trailing FF comes from.
  EXPECT_EQ(Color::fromRGBA255(0x40, 0xC1, 0xAC).hexString(), "#40C1ACFF");
  EXPECT_EQ(Color(2, -1, 0.5).r(), 1);  // clamped
  EXPECT_EQ(Color(2, -1, 0.5).g(), 0);
  EXPECT_EQ(Color::red().withAlphaComponent(0.5), Color(1, 0, 0, 0.5));
}

TEST(Font, SystemNamedAndBold) {
  Font f = Font::system(17);
  EXPECT_EQ(f.pointSize(), 17);
  EXPECT_FALSE(f.isBold());
  EXPECT_TRUE(f.isSystemFont());
  EXPECT_TRUE(Font::boldSystem(15).isBold());
  EXPECT_NE(Font::system(15), Font::boldSystem(15));
  EXPECT_EQ(Font::system(15), Font::system(15));

  auto helvetica = Font::named("Helvetica", 17);
  ASSERT_TRUE(helvetica);
  EXPECT_EQ(helvetica->familyName(), "Helvetica");
  EXPECT_FALSE(helvetica->isSystemFont());
  ASSERT_TRUE(Font::named("Helvetica-Bold", 12));
  EXPECT_TRUE(Font::named("Helvetica-Bold", 12)->isBold());
  // An unknown or empty name gives an empty result, not a substitute font, so callers have to
  // check before they dereference.
  EXPECT_FALSE(Font::named("NoSuchFont", 17));
  EXPECT_FALSE(Font::named("", 17));
  Font::registerFontName("HostFont-Regular", "HostFont");
  EXPECT_TRUE(Font::named("HostFont-Regular", 10));
}

TEST(Image, ReadsHeadersAndRefusesOtherBytes) {
  auto png = Image::fromData(testing::pngHeader(57, 50), "warning");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format(), "png");
  EXPECT_EQ(png->pixelSize(), (Size{57, 50}));
  EXPECT_EQ(png->tag(), "warning");

  // The third argument is the scale: 64x32 pixels at scale 2 make 32x16 points, while pixelSize
  // would still report the raw header numbers.
  auto retina = Image::fromData(testing::pngHeader(64, 32), "x", 2);
  EXPECT_EQ(retina->size(), (Size{32, 16}));

  std::string gif = "GIF89a";
  // GIF stores width and height as little-endian 16-bit numbers, so 10 00 is 16 and 08 00 is 8.
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  gif += std::string("\x10\x00\x08\x00", 4);
  EXPECT_EQ(Image::fromData(gif)->pixelSize(), (Size{16, 8}));

  // SOI, an APP0 segment, then SOF0 with height 3 and width 5.
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x0B\x08\x00\x03\x00\x05\x01\x01\x11\x00", 21);
  // The APP0 length 00 04 counts its own two bytes, so the reader has to skip exactly that far to
  // land on FF C0. After the SOF0 length and one precision byte comes the height 00 03, then the
  // width 00 05, and the result turns them round to width first.
  EXPECT_EQ(Image::fromData(jpeg)->pixelSize(), (Size{5, 3}));

  // Besides empty and foreign bytes this covers a zero width, a PNG cut after 20 bytes, just where
  // its height would start, and a JPEG that ends inside the length of its SOF0 segment. The size
  // is printed on failure because the bytes themselves aren't readable.
  for (const std::string& bad : {std::string(), std::string("not an image"), testing::pngHeader(0, 10),
                                 testing::pngHeader(10, 10).substr(0, 20), std::string("\xFF\xD8\xFF\xC0\x00", 5)}) {
    EXPECT_FALSE(Image::fromData(bad)) << bad.size();
  }
}

TEST(Image, Base64SkipsForeignCharacters) {
  EXPECT_EQ(decodeBase64Lenient("aGVs\nbG8=\n"), "hello");
  // Without the space and the star seven characters remain, which is 42 bits: five whole bytes,
  // with the last two bits dropped. Padding is therefore not required.
  EXPECT_EQ(decodeBase64Lenient("aG Vs*bG8"), "hello");
  std::string png = testing::pngHeader(3, 4);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < png.size(); i += 3) {
    // Packs up to three bytes into 24 bits, then cuts them into four 6-bit indexes, with '=' where
    // the input ran out. The uint8_t cast matters because char may be signed: a byte such as 0x89
    // would otherwise be sign-extended and fill the upper bits of n.
    uint32_t n = uint32_t(uint8_t(png[i])) << 16;
    if (i + 1 < png.size()) n |= uint32_t(uint8_t(png[i + 1])) << 8;
    if (i + 2 < png.size()) n |= uint8_t(png[i + 2]);
    b64 += alphabet[(n >> 18) & 63];
    b64 += alphabet[(n >> 12) & 63];
    b64 += i + 1 < png.size() ? alphabet[(n >> 6) & 63] : '=';
    b64 += i + 2 < png.size() ? alphabet[n & 63] : '=';
    // A line break after each group of four makes the decoder skip foreign characters throughout
    // the data, not just at its end.
    b64 += "\r\n";
  }
  auto img = Image::fromBase64(b64);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelSize(), (Size{3, 4}));
}

// Gives each test a freshly written resource folder, plus one valid image beside that folder to
// try to escape to.
class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder path is the same for all tests in one process, so without this reset a test could
    // see what an earlier one had read.
    ResourceBundle::setKitDirectory("");  // every test reads its folder afresh
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("pelora-ui-res-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Checkout/Methods");
    // Two good colours in different notations and two bad ones: "#12" has too few digits, and 5
    // isn't a string.
    write("colors.json",
          R"({"Checkout/Grey": "#7F7F7F", "Checkout/Half": "80FF0000", "Checkout/Bad": "#12", "Checkout/Num": 5})");
    write("strings.json", R"({"Save my details for future use": "Save it"})");
    write("Checkout/Logo.png", testing::pngHeader(120, 40));
    // This asset has an @2x file and no plain one, so a lookup by its bare name must also consider
    // the scale variants.
    write("Checkout/Methods/Default@2x.png", testing::pngHeader(40, 40));
    write("Checkout/Broken.png", "garbage");
    write("../" + outside() + ".png", testing::pngHeader(1, 1));
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // The outside image lies next to dir_, so remove_all doesn't reach it.
    fs::remove(dir_.parent_path() / (outside() + ".png"));
  }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so a bundle can read
    // the whole file right after. It doesn't create folders, so a subfolder in the name must
    // already exist.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  static std::string outside() { return "pelora-ui-outside-" + std::to_string(::getpid()); }
  fs::path dir_;
};

TEST_F(ResourceBundleTest, NamedColours) {
  ResourceBundle bundle(dir_.string());
  EXPECT_EQ(bundle.color("Checkout/Grey"), Color::fromRGBA255(0x7F, 0x7F, 0x7F));
  // Eight digits put alpha first: 80FF0000 is alpha 0x80 and red 0xFF, whereas fromRGBA255 takes
  // alpha last.
  EXPECT_EQ(bundle.color("Checkout/Half"), Color::fromRGBA255(0xFF, 0, 0, 0x80));
  // Malformed entries behave like absent ones. The last name differs from a real one just in case,
  // so lookup is case-sensitive.
  for (const char* missing : {"Checkout/Bad", "Checkout/Num", "Checkout/None", "", "checkout/grey"}) {
    EXPECT_FALSE(bundle.color(missing)) << missing;
  }
}

TEST_F(ResourceBundleTest, NamedImages) {
  ResourceBundle bundle(dir_.string());
  auto logo = bundle.image("Checkout/Logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->tag(), "Checkout/Logo");
  EXPECT_EQ(logo->size(), (Size{120, 40}));
  auto method = bundle.image("Checkout/Methods/Default");
  ASSERT_TRUE(method);
  EXPECT_EQ(method->scale(), 2);
  EXPECT_EQ(method->size(), (Size{20, 20}));
  // Without this check the "../" name below could be refused simply because no such file exists.
  ASSERT_TRUE(fs::exists(dir_.parent_path() / (outside() + ".png")));
  // Several of these paths would lead to a real image if joined to the folder, so they have to be
  // refused for their form: a leading slash, a "." or ".." part, or an empty part.
  for (const std::string& missing : std::vector<std::string>{"Checkout/Broken", "Checkout/None", "", "/Checkout/Logo", "../" + outside(),
                                                            "Checkout/../Checkout/Logo", "Checkout//Logo", "./Checkout/Logo"}) {
    EXPECT_FALSE(bundle.image(missing)) << missing;
  }
}

TEST_F(ResourceBundleTest, ImageForAScreenScale) {
  // 40x26, 80x52 and 120x78 pixels divided by 1, 2 and 3 all give 40x26 points; only the scale
  // tells which file was used.
  write("Checkout/Mark.png", testing::pngHeader(40, 26));
  write("Checkout/Mark@2x.png", testing::pngHeader(80, 52));
  write("Checkout/Mark@3x.png", testing::pngHeader(120, 78));
  ResourceBundle bundle(dir_.string());
  // Each scale gets its own pixels, the same size in points; a scale without a variant gets the plain asset.
  struct Case {
    std::string name;
    double scale;
    double expectedScale;
    Size points;
  };
  // At 1.5 no variant fits, so the plain file is used. Default has no plain file, so even a
  // request for scale 1 gets the @2x one: 40 pixels / 2 = 20 points.
  for (const auto& c : std::vector<Case>{{"Checkout/Mark", 1, 1, {40, 26}},
                                         {"Checkout/Mark", 2, 2, {40, 26}},
                                         {"Checkout/Mark", 3, 3, {40, 26}},
                                         {"Checkout/Mark", 1.5, 1, {40, 26}},
                                         {"Checkout/Logo", 3, 1, {120, 40}},
                                         {"Checkout/Methods/Default", 1, 2, {20, 20}}}) {
    auto image = bundle.image(c.name, c.scale);
    ASSERT_TRUE(image) << c.name << " @" << c.scale;
    EXPECT_EQ(image->scale(), c.expectedScale) << c.name << " @" << c.scale;
    EXPECT_EQ(image->size(), c.points) << c.name << " @" << c.scale;
    // The tag is the name that was asked for, without an @2x or @3x suffix.
    EXPECT_EQ(image->tag(), c.name);
  }
  EXPECT_FALSE(bundle.image("../" + outside(), 2));
  EXPECT_FALSE(bundle.image("Checkout/None", 3));
}

// A folder is read once, whatever bundle looks in it, until a folder setting is made again.
TEST_F(ResourceBundleTest, FolderIsReadOncePerSetting) {
  ResourceBundle bundle(dir_.string());
  // This failed lookup matters too: the miss is remembered, so the file written below stays unseen
  // until the next folder setting.
  EXPECT_FALSE(bundle.image("Checkout/Later"));
  EXPECT_TRUE(bundle.image("Checkout/Logo"));
  EXPECT_TRUE(bundle.color("Checkout/Grey"));
  EXPECT_EQ(bundle.localizedString("Save my details for future use"), "Save it");
  write("Checkout/Later.png", testing::pngHeader(2, 2));
  // Every change from here would alter a result if the folder were read again, so the unchanged
  // answers below show that it wasn't.
  write("colors.json", "{not json");
  write("strings.json", "{}");
  fs::remove(dir_ / "Checkout/Logo.png");
  ResourceBundle other(dir_.string());
  EXPECT_FALSE(other.image("Checkout/Later"));
  EXPECT_TRUE(other.image("Checkout/Logo"));
  EXPECT_EQ(other.color("Checkout/Grey"), Color::fromRGBA255(0x7F, 0x7F, 0x7F));
  EXPECT_EQ(other.localizedString("Save my details for future use"), "Save it");

  // Setting the kit folder also discards what was read for the older bundle. It now finds Logo
  // gone, no usable colours and an empty string table, so the text falls back to its key.
  ResourceBundle::setKitDirectory(dir_.string());
  EXPECT_TRUE(ResourceBundle::kit().image("Checkout/Later"));
  EXPECT_FALSE(bundle.image("Checkout/Logo"));
  EXPECT_FALSE(bundle.color("Checkout/Grey"));
  EXPECT_EQ(bundle.localizedString("Save my details for future use"), "Save my details for future use");
  ResourceBundle::setKitDirectory("");
}

TEST_F(ResourceBundleTest, LocalizedTextFallsBackToTheKey) {
  ResourceBundle bundle(dir_.string());
  EXPECT_EQ(bundle.localizedString("Save my details for future use"), "Save it");
  EXPECT_EQ(bundle.localizedString("Pay"), "Pay");
  EXPECT_EQ(ResourceBundle("").localizedString("Pay"), "Pay");
}

TEST_F(ResourceBundleTest, ProcessWideFolders) {
  ResourceBundle::setKitDirectory("");
  EXPECT_FALSE(ResourceBundle::kit().image("Checkout/Logo"));
  ResourceBundle::setKitDirectory(dir_.string());
  EXPECT_TRUE(ResourceBundle::kit().image("Checkout/Logo"));
  EXPECT_EQ(ResourceBundle::kitDirectory(), dir_.string());
  ResourceBundle::setKitDirectory("");
  ResourceBundle::setMainDirectory(dir_.string());
  EXPECT_EQ(ResourceBundle::main().localizedString("Save my details for future use"), "Save it");
  // SetUp resets the kit folder but not the main one, so this test has to clear it itself.
  ResourceBundle::setMainDirectory("");
}

}  // namespace
}  // namespace pelora::platform
