#include "instant/actions_pdf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "instant/actions_pictures.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

std::string with_jpeg(std::string text, std::string_view jpeg) {
  text.replace(text.find("@JPEG@"), 6, jpeg);
  return text;
}

PdfPicture picture(std::uint32_t w, std::uint32_t h, std::string_view jpeg) {
  return PdfPicture{w, h, std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())};
}

// Every cross-reference line is 20 bytes and names where its object begins;
// startxref names where the table begins.
void expect_sound_xref(const std::string& pdf, std::size_t objects) {
  const std::size_t xref = pdf.rfind("\nxref\n") + 1;
  ASSERT_NE(xref, std::string::npos);
  const std::size_t start = pdf.rfind("startxref\n");
  EXPECT_EQ(std::stoull(pdf.substr(start + 10)), xref);
  std::size_t line = pdf.find('\n', xref + 5) + 1;
  EXPECT_EQ(pdf.substr(xref + 5, line - xref - 6), "0 " + std::to_string(objects + 1));
  EXPECT_EQ(pdf.substr(line, 20), "0000000000 65535 f \n");
  for (std::size_t n = 1; n <= objects; ++n) {
    const std::string entry = pdf.substr(line + 20 * n, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n \n"))) << entry;
    const std::size_t offset = std::stoull(entry.substr(0, 10));
    EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0) << n;
  }
  EXPECT_EQ(pdf.substr(line + 20 * (objects + 1), 8), "trailer\n");
}

TEST(PicturesPdf, OnePictureToTheByte) {
  const std::string jpeg("\xFF\xD8\xFF\xD9", 4);
  const std::vector<PdfPicture> pictures{picture(1920, 1080, jpeg)};
  const std::string pdf = write_pictures_pdf(pictures);
  EXPECT_EQ(pdf, with_jpeg(R"(%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Count 1 /Kids [3 0 R] >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 921.6 518.39996] /Contents 4 0 R /Resources << /XObject << /I 5 0 R >> >> >>
endobj
4 0 obj
<< /Length 36 >>
stream
q 921.6 0 0 518.39996 0 0 cm /I Do Q
endstream
endobj
5 0 obj
<< /Type /XObject /Subtype /Image /Width 1920 /Height 1080 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 4 >>
stream
@JPEG@
endstream
endobj
xref
0 6
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
0000000115 00000 n 
0000000251 00000 n 
0000000337 00000 n 
trailer
<< /Size 6 /Root 1 0 R >>
startxref
508
%%EOF
)",
                           jpeg));
  expect_sound_xref(pdf, 5);
}

TEST(PicturesPdf, NoPicturesGiveAnEmptyPageTree) {
  const std::string pdf = write_pictures_pdf({});
  EXPECT_EQ(pdf, R"(%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Count 0 /Kids [] >>
endobj
xref
0 3
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
trailer
<< /Size 3 /Root 1 0 R >>
startxref
110
%%EOF
)");
  expect_sound_xref(pdf, 2);
}

TEST(PicturesPdf, TwoPicturesNumberTheirObjectsInThrees) {
  // Bytes of the JPEG that look like PDF syntax must not disturb offsets.
  const std::vector<PdfPicture> pictures{picture(800, 600, "endobj\nxref\n"), picture(1, 3, "C")};
  const std::string pdf = write_pictures_pdf(pictures);
  EXPECT_NE(pdf.find("<< /Type /Pages /Count 2 /Kids [3 0 R 6 0 R] >>"), std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0.48 1.4399999] /Contents 7 0 R "
                     "/Resources << /XObject << /I 8 0 R >> >> >>"),
            std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 384 288]"), std::string::npos);
  EXPECT_NE(pdf.find("/Width 800 /Height 600 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
                     "/Length 12 >>\nstream\nendobj\nxref\n\nendstream"),
            std::string::npos);
  EXPECT_NE(pdf.find("<< /Size 9 /Root 1 0 R >>"), std::string::npos);
  expect_sound_xref(pdf, 8);
}

bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

Picture flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p{w, h, false, {}};
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return p;
}

// Reads a binary PPM (P6): width, height and the first pixel's colour.
struct Ppm {
  int width = 0, height = 0;
  std::array<int, 3> first{};
};
std::optional<Ppm> read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Ppm out;
  if (!(in >> magic >> out.width >> out.height >> max) || magic != "P6") return std::nullopt;
  in.get();
  for (int& c : out.first) c = in.get();
  return out;
}

TEST(PicturesPdf, ReadersAcceptItAndDrawEachPageAtItsPicturesSize) {
  if (!have_tool("qpdf") || !have_tool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm is missing";
  testing::TempFolder temp;
  std::vector<PdfPicture> pictures;
  for (const auto& [picture, w, h] : {std::tuple{flat(320, 200, 200, 30, 40), 320u, 200u},
                                      std::tuple{flat(77, 150, 20, 40, 220), 77u, 150u}}) {
    auto jpeg = encode_picture_jpeg(picture, 90);
    ASSERT_TRUE(jpeg);
    pictures.push_back(PdfPicture{w, h, *jpeg});
  }
  const auto pdf = temp.path() / "two.pdf";
  ASSERT_TRUE(write_new_file(pdf, write_pictures_pdf(pictures)));
  const std::string quoted = "'" + path_to_utf8(pdf) + "'";
  EXPECT_EQ(std::system(("qpdf --check " + quoted + " >/dev/null 2>&1").c_str()), 0);
  const std::string out = path_to_utf8(temp.path() / "page");
  ASSERT_EQ(std::system(("pdftoppm -r 150 " + quoted + " '" + out + "' 2>/dev/null").c_str()), 0);
  const std::array<std::array<int, 5>, 2> expected{{{320, 200, 200, 30, 40}, {77, 150, 20, 40, 220}}};
  for (int page = 1; page <= 2; ++page) {
    std::optional<Ppm> drawn = read_ppm(temp.path() / ("page-" + std::to_string(page) + ".ppm"));
    ASSERT_TRUE(drawn) << page;
    const auto& e = expected[page - 1];
    EXPECT_EQ(drawn->width, e[0]);
    EXPECT_EQ(drawn->height, e[1]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(drawn->first[c], e[2 + c], 8) << page << " " << c;
  }
}

}  // namespace
}  // namespace sorvel
