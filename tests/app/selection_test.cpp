#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/controller_fixture.h"
#include "support/non_regular_files.h"

namespace vexo::test {
namespace {

struct SelectionCase {
  const char* name;
  int index;                                         // the entry the user selects; -1 for none
  void (*spoil)(const std::filesystem::path& file);  // after the scan; null: left alone
  bool loaded;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

void CutShort(const std::filesystem::path& file) { std::filesystem::resize_file(file, 100); }

// Opening a pipe for reading would wait for a writer for ever.
void ReplaceByAPipe(const std::filesystem::path& file) {
  std::filesystem::remove(file);
  NonRegularFiles().front().make(file);
}

const SelectionCase kSelectionCases[] = {
    {"LoadableImage", 0, nullptr, true},
    {"RefusedFile", 0, &CutShort, false},
    {"FileReplacedByAPipe", 0, &ReplaceByAPipe, false},
    {"NoSelection", -1, nullptr, false},
};

class SelectionTest : public ControllerTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, ButtonTextsFollowTheLoadedImage) {
  const SelectionCase& c = GetParam();
  AddImage("alpha.bin", "1.23", 'A', kSmallImageFileSize);
  AddImage("beta.bin", "2.00", 'B', kSmallImageFileSize);
  ASSERT_TRUE(StartUp());
  if (c.spoil != nullptr) c.spoil(folder.Path() / "alpha.bin");

  view.PostSelection(100, c.index);
  loop.RunFor(200);

  EXPECT_EQ(view.Text(ControlId::kWriteButton),
            c.loaded ? "Write firmware" : "No firmware selected");
  EXPECT_EQ(view.Text(ControlId::kVerifyButton), c.loaded ? "Verify  firmware" : "Verify");
  EXPECT_EQ(Controller().GetLoadedImage().length != 0, c.loaded);
  if (c.loaded) {
    EXPECT_EQ(Controller().GetLoadedImage().version.variant, 'A');
  }
  EXPECT_EQ(view.List().SelectedIndex(), c.index);  // a refused item stays selected
  // The texts do not change whether the buttons can be pressed.
  EXPECT_FALSE(view.IsEnabled(ControlId::kWriteButton));
}

INSTANTIATE_TEST_SUITE_P(Selections, SelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& test) { return std::string(test.param.name); });

using CommandsTest = ControllerTest;

TEST_F(CommandsTest, WithDeviceAndNoLoadableImageTheButtonsStayEnabled) {
  bus.Plug(pagedDevice);
  AddImage("small.bin", "1.00", '4', kSmallImageFileSize);  // does not fit the 0x1E000 geometry
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "No firmware selected");
  EXPECT_EQ(view.Text(ControlId::kVerifyButton), "Verify");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_TRUE(view.IsEnabled(ControlId::kVerifyButton));
}

}  // namespace
}  // namespace vexo::test
