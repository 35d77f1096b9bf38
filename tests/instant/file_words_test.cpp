#include "instant/file_words.h"

#include <gtest/gtest.h>

#include "instant/plan_text.h"
#include "instant/words.h"

namespace sorvel::testing {
namespace {

std::string file_words_text(const char* request, bool recent, bool files_in_view) {
  const std::optional<FileRequest> r =
      parse_file_words(instant_words(request), request, FileWordsContext{recent, files_in_view, false});
  return r ? file_text(*r) : "none";
}

TEST(FileWords, VerbsObjectsAndDestinationsWhileFilesAreInView) {
  const std::pair<const char*, const char*> cases[] = {
      {"delete these", "recycle"},
      {"delete all these files", "recycle"},
      {"delete selected files", "none"},
      {"delete the selected files", "recycle"},
      {"delete the", "none"},
      {"delete it", "recycle"},
      {"delete these three files", "none"},
      {"move these to my documents folder", "move|documents"},
      {"send them into the downloads", "move|downloads"},
      {"put it in music", "move|music"},
      {"copy them into downloads", "copy|downloads"},
      {"move it to the trash", "recycle"},
      {"move it to the recycle bin", "recycle"},
      {"copy it to the trash", "none"},
      {"move it to my trash", "none"},
      {"move it", "none"},
      {"convert these to a jpeg", "convert|jpg"},
      {"convert them into a a png", "convert|png"},
      {"convert these to a pdf", "pdf"},
      {"convert these in png", "none"},
      {"convert these to gif", "none"},
      {"make a pdf of these pictures", "pdf"},
      {"create a zip from them", "zip"},
      {"make a zip of the photos", "zip"},
      {"make a pdf", "none"},
      {"zip these", "zip"},
      {"unzip the zip", "unzip"},
      {"extract those ones", "unzip"},
      {"compress these images", "compress"},
      {"open them", "open"},
      {"show this file in folder", "show"},
      {"show this file", "none"},
      {"rename this to Q3 Report.", "rename|Q3 Report"},
      {"Rename it to  ..", "none"},
      {"rename the file to notes TO DO", "rename|notes TO DO"},
      {"rename it", "none"},
      {"ab these", "none"},  // a verb has 3 to 8 bytes
      {"shred these", "none"},
  };
  for (const auto& [request, request_kind] : cases) {
    EXPECT_EQ(file_words_text(request, false, true), request_kind) << request;
    // Without Explorer or the desktop in front the verbs are never read.
    EXPECT_EQ(file_words_text(request, true, false), "none") << request;
  }
}

TEST(FileWords, UndoNeedsBothFlagsAndPlacesNeedNeither) {
  struct Case {
    const char* request;
    const char* with_both;
    const char* recent_only;
    const char* in_view_only;
    const char* neither;
  } cases[] = {
      {"undo", "undo", "none", "none", "none"},
      {"bring it back", "undo", "none", "none", "none"},
      {"restore them", "undo", "none", "none", "none"},
      {"show me the pictures folder", "place|pictures", "place|pictures", "place|pictures", "place|pictures"},
      {"open downloads", "place|downloads", "place|downloads", "place|downloads", "place|downloads"},
      {"go to my desktop", "place|desktop", "place|desktop", "place|desktop", "place|desktop"},
      {"open my download folder", "place|downloads", "place|downloads", "place|downloads", "place|downloads"},
      {"open the folder", "open", "none", "open", "none"},  // no place, so the selected folder
      {"zip it", "zip", "none", "zip", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_words_text(c.request, true, true), c.with_both) << c.request;
    EXPECT_EQ(file_words_text(c.request, true, false), c.recent_only) << c.request;
    EXPECT_EQ(file_words_text(c.request, false, true), c.in_view_only) << c.request;
    EXPECT_EQ(file_words_text(c.request, false, false), c.neither) << c.request;
  }
}

TEST(FileWords, ANewNameIsCutFromTheRequestOnlyAtACharacterBoundary) {
  // "İ" lower-cases to three bytes, so after it the lower-cased text and
  // the request no longer line up byte for byte.
  const std::pair<const char*, const char*> cases[] = {
      {"rename it to été İİ to", "rename|été İİ to"},
      {"rename İİ to x", "none"},  // the cut lies past the end
      {"rename İ to éé", "none"},  // the cut lies inside "é"
      {"rename İ to Xy", "rename|y"},
  };
  for (const auto& [request, kind] : cases) {
    const std::optional<FileRequest> r =
        parse_file_words("rename it to x", request, FileWordsContext{false, true, false});
    EXPECT_EQ(r ? file_text(*r) : "none", kind) << request;
  }
}

}  // namespace
}  // namespace sorvel::testing
