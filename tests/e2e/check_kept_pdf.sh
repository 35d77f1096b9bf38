#!/bin/sh
# qpdf's check of the PDF that the end-to-end file actions test made through
# sorvel.exe under Wine and kept beside the tests. qpdf is a Linux program,
# so this runs outside Wine, after that test; the copy goes once checked, so
# a later run never passes on an old file.
# Usage: check_kept_pdf.sh PDF   (exit 77: nothing to check)
pdf=${1:?usage: check_kept_pdf.sh PDF}
if ! command -v qpdf >/dev/null; then
  echo "qpdf is missing"
  exit 77
fi
if [ ! -f "$pdf" ]; then
  echo "no PDF was kept: the test that makes it did not run or failed"
  exit 77
fi
qpdf --check "$pdf"
status=$?
rm -f "$pdf"
exit "$status"
