#pragma once
// Pictures as one PDF file: a page of each picture's own size at 150 dots
// per inch, the JPEG bytes placed unchanged.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvel {

struct PdfPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> jpeg;  // baseline, three components
};

std::string write_pictures_pdf(std::span<const PdfPicture> pictures);

// Appends one numbered object and notes where it begins.
void add_pdf_object(std::vector<std::size_t>& offsets, std::string& buffer, std::string_view body);

}  // namespace sorvel
