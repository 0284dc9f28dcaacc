#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into corpus/<target>/ (the fixtures under
tests/fixtures are seeds too: scripts/fuzz passes them along). Run from anywhere."""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# pdfstream: the first byte picks the filter chain (see kFilters in pdfstream_fuzzer.cpp).
put("pdfstream", "plain", b"\x00hello")
put("pdfstream", "flate", b"\x01" + zlib.compress(b"hello hello hello"))
put("pdfstream", "lzw", b"\x02\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01")
put("pdfstream", "hex", b"\x04 48656c6c6f>")
put("pdfstream", "a85", b"\x05 87cURD]i,\"Ebo80~>")
put("pdfstream", "runlength", b"\x06\x04hello\xfcx\x80")
put("pdfstream", "png_up", b"\x0a" + zlib.compress(b"\x02\x01\x02\x03\x04\x05" * 4))
put("pdfstream", "chain", b"\x0e" + zlib.compress(b"x").hex().encode() + b">")

# postscript: small programs that draw, and ones that fail.
put("postscript", "box.ps", "%!PS\n0 0 moveto 100 0 rlineto 0 100 rlineto closepath fill showpage\n")
put("postscript", "eps.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\n"
    "1 0 0 setrgbcolor 10 10 30 30 rectfill\n")
put("postscript", "text.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (Hi) show showpage\n")
put("postscript", "error.ps", "%!PS\n1 0 div\n")
put("postscript", "pages.ps", "%!PS\n<< /PageSize [200 100] >> setpagedevice showpage showpage\n")

# cfstring: the first bytes choose the encoding and the cut (see the target).
put("cfstring", "utf8", b"\x01\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00h\xc3\xa9llo \xe2\x82\xac")
put("cfstring", "utf16", b"\x01\x06\x01\xff\xfeh\x00i\x00=\xd8\x00\xde")
put("cfstring", "raw", b"\x00\x00\x01\x00\x08\x01" + "naïve café".encode("utf-8"))

# bitmap and path: a few argument streams; the fuzzer grows them.
put("bitmap", "rgb", bytes([0, 8, 0, 8, 1, 4, 1, 1, 0, 1, 0, 1]))
put("bitmap", "gray16", bytes([1, 10, 1, 200, 0, 16, 1, 1, 1, 0, 0]))
put("path", "square", bytes([0, 0, 0, 1, 5, 0, 9, 1, 0, 9, 1, 5, 4]) * 3)
put("path", "curves", bytes(range(0, 120, 3)))

# icc: the first byte picks the component count (1: three components).
icc = os.path.join(ROOT, "tests", "fixtures", "images", "icc_profile.icc")
if os.path.exists(icc):
    with open(icc, "rb") as f:
        put("icc", "rgb.icc", b"\x01" + f.read())
for profile, selector in (("/usr/share/color/icc/ghostscript/sgray.icc", 0),
                          ("/usr/share/color/icc/ghostscript/srgb.icc", 1),
                          ("/usr/share/color/icc/ghostscript/default_cmyk.icc", 2)):
    if os.path.exists(profile) and os.path.getsize(profile) < 300000:
        with open(profile, "rb") as f:
            put("icc", os.path.basename(profile), bytes([selector]) + f.read())

# declarations: every declaration the modules register (qorhost api), one a file, sampled.
qorhost = next((p for p in (os.path.join(ROOT, "build", b, "bin", "qorhost") for b in ("default", "fuzz"))
                if os.path.exists(p)), "")
if os.path.exists(qorhost):
    lines = subprocess.run([qorhost, "api"], capture_output=True, text=True).stdout.splitlines()
    decls, in_globals = [], False
    for line in lines:
        in_globals = in_globals or line == "global methods"
        if line.startswith("  method ") or line.startswith("  event "):
            decls.append(line.strip().split(" ", 1)[1])
        elif in_globals and line.startswith("  "):
            decls.append(line.strip())
    for i, d in enumerate(decls[::7]):
        put("declarations", "decl%03d" % i, d.split("  (")[0])
put("declarations", "byref", "Foo(ByRef x as Integer, p() as CGPointQor) as Boolean")
put("declarations", "constant", "kName as Integer = 42")

# language: a few programs beside the script tests (which scripts/fuzz passes as seeds).
put("language", "calls.rbs", "Function F(n As Integer) As Integer\n  If n < 2 Then Return n\n"
    "  Return F(n - 1) + 1\nEnd Function\nPrint Str(F(10))\n")
put("language", "plugin.rbs", "Dim p As CGMutablePathQor = CGPathCreateMutableQor\n"
    "p.MoveToPoint Nil, 1, 2\np.AddLineToPoint Nil, 3, 4\nPrint Str(p.IsEmpty)\n")
put("language", "classes.rbs", "Class A\n  Dim x As Integer\n  Sub Constructor()\n    x = 1\n"
    "  End Sub\nEnd Class\nDim a As New A\nTry\n  Raise New RuntimeException\nCatch e As RuntimeException\n"
    "  Print \"caught\"\nEnd Try\n")

# handles: a few operation streams.
put("handles", "ops1", bytes(range(256)))
put("image", "tiny.png", open(os.path.join(ROOT, "tests", "fixtures", "images", "gray1.png"), "rb").read())
put("handles", "ops2", bytes([3, 0, 1, 4, 2, 200, 0, 5, 1, 1]) * 8)
