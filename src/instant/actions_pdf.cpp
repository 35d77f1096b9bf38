#include "instant/actions_pdf.h"

#include <fmt/format.h>

#include <charconv>

namespace sorvel {

namespace {

// Points of a side at 150 pixels an inch, as the single-precision product
// written in its shortest form that reads back the same, never with an
// exponent.
std::string page_side(std::uint32_t pixels) {
  const float points = static_cast<float>(pixels) * 0.48f;
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, points, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(text, end);
}

}  // namespace

void add_pdf_object(std::vector<std::size_t>& offsets, std::string& buffer, std::string_view body) {
  offsets.push_back(buffer.size());
  buffer += fmt::format("{} 0 obj\n", offsets.size());
  buffer += body;
  buffer += "\nendobj\n";
}

std::string write_pictures_pdf(std::span<const PdfPicture> pictures) {
  std::size_t jpeg_bytes = 0;
  for (const PdfPicture& picture : pictures) jpeg_bytes += picture.jpeg.size();
  std::string out;
  out.reserve(jpeg_bytes + 512 + pictures.size() * 512);
  std::vector<std::size_t> offsets;
  out += "%PDF-1.4\n";
  std::string kids;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (i) kids += ' ';
    kids += fmt::format("{} 0 R", 3 + 3 * i);
  }
  add_pdf_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
  add_pdf_object(offsets, out, fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>", pictures.size(), kids));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const PdfPicture& picture = pictures[i];
    const std::string w = page_side(picture.width);
    const std::string h = page_side(picture.height);
    const std::size_t page = 3 + 3 * i;
    add_pdf_object(
        offsets, out,
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R /Resources << "
                    "/XObject << /I {} 0 R >> >> >>",
                    w, h, page + 1, page + 2));
    const std::string drawing = fmt::format("q {} 0 0 {} 0 0 cm /I Do Q", w, h);
    add_pdf_object(offsets, out,
                   fmt::format("<< /Length {} >>\nstream\n{}\nendstream", drawing.size(), drawing));
    std::string image = fmt::format(
        "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length {} >>\nstream\n",
        picture.width, picture.height, picture.jpeg.size());
    // The JPEG goes straight into the file, never through a second copy.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n", offsets.size());
    out += image;
    out.append(reinterpret_cast<const char*>(picture.jpeg.data()), picture.jpeg.size());
    out += "\nendstream\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

}  // namespace sorvel
