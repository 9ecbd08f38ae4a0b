/*
 * Checks that the look-and-feel records keep what they are built with, and that button looks,
 * colours and images are found or reported absent as expected. Small factories build fresh
 * toolbar, label and text box records, and the tests put these into a UI or field customization
 * and read them back through the getters. Buttons go through a map that starts empty, so a lookup
 * either returns the stored object or a default look. The resource tests depend on a kit directory
 * shared through ResourceBundle, so each sets it before its first lookup.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"

namespace pelora {
namespace {

using platform::Color;
using platform::Font;

// Each call makes a new object, so two results are equal in content but differ as pointers.
std::shared_ptr<PeloraToolbarCustomization> toolbar() {
  return std::make_shared<PeloraToolbarCustomization>("Pay", Font::system(20), Color::white(), Color::blue());
}
std::shared_ptr<PeloraLabelCustomization> label() {
  return std::make_shared<PeloraLabelCustomization>(Font::system(12), Color::gray(), Font::boldSystem(14),
                                                    Color::black());
}
std::shared_ptr<PeloraTextBoxCustomization> textBox() {
  return std::make_shared<PeloraTextBoxCustomization>(Color::white(), Font::system(16), Color::black(),
                                                      Color::lightGray(), 4, 1);
}

// The null check is an ASSERT because the lines after it dereference the pointer. Inside a helper
// it ends only the helper, so the calling test goes on to its next button type.
void expectDefaultLook(const std::shared_ptr<PeloraButtonCustomization>& b) {
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->textFont(), Font::system(17));
  EXPECT_EQ(b->textColor(), Color::black());
  EXPECT_EQ(b->backgroundColor(), Color::white());
  EXPECT_EQ(b->cornerRadius(), 0);
}

TEST(CustomizationTest, ArgumentsLandInTheirMembers) {
  auto t = textBox();
  // White, light gray, 4 and 1 all differ, so two swapped constructor arguments would fail at
  // least one of these checks.
  EXPECT_EQ(t->backgroundColor(), Color::white());
  EXPECT_EQ(t->borderColor(), Color::lightGray());
  EXPECT_EQ(t->cornerRadius(), 4);
  EXPECT_EQ(t->borderWidth(), 1);
  auto l = label();
  EXPECT_EQ(l->headingTextFont(), Font::boldSystem(14));
  EXPECT_EQ(l->headingTextColor(), Color::black());
  EXPECT_EQ(l->textColor(), Color::gray());
  EXPECT_EQ(toolbar()->headerText(), "Pay");
}

TEST(CustomizationTest, ButtonLooks) {
  // The first argument is the optional button map. Passing nullopt must give an empty map, not an
  // absent one, so callers can use the result directly.
  PeloraUICustomization ui(std::nullopt, toolbar(), label(), textBox());
  EXPECT_TRUE(ui.buttonCustomizations().empty());
  for (auto type : {PeloraButtonType::submit, PeloraButtonType::continue_, PeloraButtonType::next,
                    PeloraButtonType::cancel, PeloraButtonType::resend, PeloraButtonType::close}) {
    // With nothing stored, a lookup still returns a usable object, never null, for the six types
    // listed here.
    expectDefaultLook(ui.buttonCustomization(type));
  }
  // The default look is made anew each time and never stored.
  EXPECT_NE(ui.buttonCustomization(PeloraButtonType::next), ui.buttonCustomization(PeloraButtonType::next));
  EXPECT_TRUE(ui.buttonCustomizations().empty());

  auto first = std::make_shared<PeloraButtonCustomization>(Font::system(10), Color::red(), Color::green(), 8);
  auto second = std::make_shared<PeloraButtonCustomization>(Font::system(11), Color::blue(), Color::green(), 2);
  // Both set calls below use the same button type, so the second replaces the first. That is why
  // the size is still 1 after two calls.
  ui.setButtonCustomization(first, PeloraButtonType::close);
  ASSERT_EQ(ui.buttonCustomizations().count(""), 1u);
  EXPECT_EQ(ui.buttonCustomizations().at(""), first);
  EXPECT_EQ(ui.buttonCustomization(PeloraButtonType::close), first);
  ui.setButtonCustomization(second, PeloraButtonType::close);
  EXPECT_EQ(ui.buttonCustomization(PeloraButtonType::close), second);
  EXPECT_EQ(ui.buttonCustomizations().size(), 1u);
  // Customizing the close button must not change what another type gets: submit still falls back
  // to the default look.
  expectDefaultLook(ui.buttonCustomization(PeloraButtonType::submit));
  // The enumerator ends in an underscore because continue is a C++ keyword. The text form has no
  // underscore.
  EXPECT_STREQ(string(PeloraButtonType::continue_), "CONTINUE");
}

TEST(CustomizationTest, FieldCustomizationStartsWithEmptyButtonMap) {
  // Kept in a variable because the check below compares shared pointers, that is, object identity.
  // A second call to label() would give another object and fail.
  auto errors = label();
  PeloraFieldCustomization field(std::nullopt, toolbar(), label(), textBox(), errors, textBox(), Color::white(),
                                 Color::gray(), 6, 2);
  EXPECT_TRUE(field.buttonCustomizations().empty());
  expectDefaultLook(field.buttonCustomization(PeloraButtonType::submit));
  EXPECT_EQ(field.errorLabelCustomization(), errors);
  EXPECT_EQ(field.cornerRadius(), 6);
  EXPECT_EQ(field.borderWidth(), 2);
  EXPECT_EQ(field.borderColor(), Color::gray());
}

TEST(CustomizationTest, ResourceDefaults) {
  platform::ResourceBundle::setKitDirectory("");
  auto color = PeloraUICustomization::defaultCheckoutToolbarColor();
  ASSERT_TRUE(color);  // from the kit's own resources
  // In decimal the expected components are 64, 193 and 172. The ASSERT above protects this
  // dereference of the optional.
  EXPECT_EQ(*color, Color::fromRGBA255(0x40, 0xC1, 0xAC));
  EXPECT_TRUE(PeloraUICustomization::defaultCheckoutToolbarLogo());

  // A resource folder without the assets gives absent, never another colour or image.
  auto empty = std::filesystem::temp_directory_path() / "pelora-empty-resources";
  // Does nothing when the folder is left from an earlier run, so the test can be repeated.
  std::filesystem::create_directories(empty);
  platform::ResourceBundle::setKitDirectory(empty.string());
  EXPECT_FALSE(PeloraUICustomization::defaultCheckoutToolbarColor());
  EXPECT_FALSE(PeloraUICustomization::defaultCheckoutToolbarLogo());
  // The directory outlives this test, so it is set back for whatever runs next in the same
  // process. The two checks above are EXPECTs, which let a failing test still reach this line.
  platform::ResourceBundle::setKitDirectory("");
}

TEST(KitResourcesTest, EveryNamedAssetIsPresent) {
  platform::ResourceBundle::setKitDirectory("");
  auto bundle = kitResources();
  for (const char* name :
       {"Checkout/Background", "Checkout/Black", "Checkout/FieldWhite", "Checkout/Grey", "Checkout/Header/Background",
        "Checkout/Header/Title", "Checkout/LightGrey", "Checkout/ListWhite", "Checkout/Purple", "Checkout/Red"}) {
    // A missing colour is reported by name and the loop goes on, so one run lists them all.
    EXPECT_TRUE(bundle.color(name)) << name;
  }
  for (const char* name :
       {"Checkout/Logo", "Checkout/Checkbox", "Checkout/CheckboxChecked", "Checkout/Close", "Checkout/Delete",
        "Checkout/Lock", "Checkout/Methods/Default", "Checkout/Methods/ApplePay", "Checkout/Methods/Amex",
        "Checkout/Methods/Visa", "Checkout/Methods/MasterCard", "Checkout/Methods/Diners", "Checkout/Methods/Discover",
        "Checkout/Methods/Jcb", "Checkout/Methods/Elo", "Checkout/Methods/Hipercard", "Checkout/Methods/UnionPay"}) {
    auto image = bundle.image(name);
    // The format check dereferences the image, so a missing one ends the test here and the names
    // after it are not tried.
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->format(), "png") << name;
  }
}

}  // namespace
}  // namespace pelora
