#!/usr/bin/python3
"""Writes PDFs of the sample scans the ways real writers store them, each
beside the image file whose records the tool must repeat for it.

    pdf_corpus.py SAMPLES OUT [CASE...]

OUT/manifest.json maps each case to {"pdf", "image"} or, where the writer
is not installed here, to {"skip": why}, or where it failed to {"error"}.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

samples, out, only = sys.argv[1], sys.argv[2], set(sys.argv[3:])
os.makedirs(out, exist_ok=True)
manifest = {}


def path(name):
    return os.path.join(out, name)


def case(name, make):
    if only and name not in only:
        return
    try:
        result = make()
    except ImportError as e:
        result = {"skip": "missing Python module: %s" % e.name}
    except FileNotFoundError as e:
        result = {"skip": "missing tool: %s" % e.filename}
    except subprocess.CalledProcessError as e:
        result = {"error": "%s failed (status %d)" % (e.cmd[0], e.returncode)}
    manifest[name] = result


def run(*args):
    if shutil.which(args[0]) is None:
        raise FileNotFoundError(2, "not found", args[0])
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def img2pdf_of(image, pdf, **options):
    import img2pdf
    with open(pdf, "wb") as f:
        f.write(img2pdf.convert(image, **options))
    return pdf


class Objects:
    """A PDF written object by object, for the shapes no writer at hand makes."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, dictionary, data):
        return self.add(b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def write(self, name, root=1):
        pdf = bytearray(b"%PDF-1.5\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(pdf))
            pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(pdf)
        pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            pdf += b"%010d 00000 n \n" % offset
        pdf += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, root, xref)
        with open(path(name), "wb") as f:
            f.write(pdf)
        return path(name), offsets, xref


def points(pixels, dpi):
    return pixels * 72.0 / dpi


mixed = os.path.join(samples, "mixed.png")
photos = os.path.join(samples, "photos.jpg")
text = os.path.join(samples, "text.tif")

# img2pdf keeps a JPEG's bytes (DCT), a PNG's compressed rows (Flate with
# the PNG predictors) and a G4 TIFF's fax data (CCITT).
case("img2pdf-jpeg", lambda: {"pdf": img2pdf_of(photos, path("img2pdf-jpeg.pdf")), "image": photos})
case("img2pdf-png", lambda: {"pdf": img2pdf_of(mixed, path("img2pdf-png.pdf")), "image": mixed})
case("img2pdf-ccitt", lambda: {"pdf": img2pdf_of(text, path("img2pdf-ccitt.pdf")), "image": text})


def indexed():
    from PIL import Image
    image = Image.open(mixed).convert("P", palette=Image.ADAPTIVE, colors=64)
    image.save(path("indexed.png"), dpi=(150, 150))
    return {"pdf": img2pdf_of(path("indexed.png"), path("indexed.pdf")), "image": path("indexed.png")}


case("indexed", indexed)


def jpeg2000():
    from PIL import Image
    Image.open(photos).save(path("photos.jp2"), irreversible=False)
    # JP2 keeps no resolution that Leptonica reads; the PDF's is 150 dpi.
    return {"pdf": img2pdf_of(path("photos.jp2"), path("jpeg2000.pdf"),
                              layout_fun=__import__("img2pdf").get_fixed_dpi_layout_fun((150, 150))),
            "image": path("photos.jp2"), "dpi": 150}


case("jpeg2000", jpeg2000)


def rotated():
    import img2pdf
    from PIL import Image
    Image.open(mixed).rotate(-90, expand=True).save(path("mixed-turned.png"), dpi=(150, 150))
    return {"pdf": img2pdf_of(mixed, path("rotated.pdf"), rotation=img2pdf.Rotation["90"]),
            "image": path("mixed-turned.png")}


case("rotated", rotated)


def object_streams():
    source = img2pdf_of(mixed, path("plain.pdf"))
    run("qpdf", "--object-streams=generate", source, path("object-streams.pdf"))
    return {"pdf": path("object-streams.pdf"), "image": mixed}


case("qpdf-object-streams", object_streams)


def ghostscript():
    source = img2pdf_of(mixed, path("gs-source.pdf"))
    run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dAutoFilterColorImages=false",
        "-sColorImageFilter=FlateEncode", "-dDownsampleColorImages=false", "-dColorConversionStrategy=/LeaveColorUnchanged",
        "-o", path("ghostscript.pdf"), source)
    return {"pdf": path("ghostscript.pdf"), "image": mixed}


case("ghostscript", ghostscript)


def cairo_writer():
    import cairo
    surface = cairo.PDFSurface(path("cairo.pdf"), points(1240, 150), points(1754, 150))
    context = cairo.Context(surface)
    context.scale(72.0 / 150, 72.0 / 150)
    from PIL import Image
    rgb = Image.open(mixed).convert("RGB")
    rgb.save(path("mixed-plain.png"), dpi=(150, 150))
    context.set_source_surface(cairo.ImageSurface.create_from_png(path("mixed-plain.png")), 0, 0)
    context.paint()
    surface.finish()
    return {"pdf": path("cairo.pdf"), "image": mixed}


case("cairo", cairo_writer)


def pdftocairo():
    source = img2pdf_of(mixed, path("pdftocairo-source.pdf"))
    run("pdftocairo", "-pdf", source, path("pdftocairo.pdf"))
    return {"pdf": path("pdftocairo.pdf"), "image": mixed}


case("pdftocairo", pdftocairo)


def rgb_rows(name):
    from PIL import Image
    image = Image.open(name).convert("RGB")
    return image.size, image.tobytes()


def strips():
    (width, height), rows = rgb_rows(mixed)
    pdf = Objects()
    pdf.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    pdf.add(b"")
    names, content, top = [], b"", height
    for i, start in enumerate(range(0, height, 400)):
        count = min(400, height - start)
        data = zlib.compress(rows[start * width * 3:(start + count) * width * 3])
        number = pdf.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                            b"/BitsPerComponent 8 /Filter /FlateDecode" % (width, count), data)
        names.append(b"/S%d %d 0 R" % (i, number))
        top -= count
        content += b"q %.4f 0 0 %.4f 0 %.4f cm /S%d Do Q\n" % (points(width, 150), points(count, 150),
                                                                 points(top, 150), i)
    contents = pdf.stream(b"", content)
    pdf.objects[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Contents %d 0 R "
                      b"/Resources << /XObject << " % (points(width, 150), points(height, 150), contents) +
                      b" ".join(names) + b" >> >> >>")
    return {"pdf": pdf.write("strips.pdf")[0], "image": mixed}


case("strips", strips)


def incremental():
    """A scan of text, then an update that puts the photos scan in its place:
    the newest definition of the page is the one read."""
    from PIL import Image
    pdf = Objects()
    pdf.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    gray = Image.open(text).convert("L")
    pdf.add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2 841.92] /Contents 4 0 R "
            b"/Resources << /XObject << /Im 5 0 R >> >> >>")
    pdf.stream(b"", b"q 595.2 0 0 841.92 0 0 cm /Im Do Q")
    pdf.stream(b"/Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(gray.tobytes()))
    name, _, xref = pdf.write("incremental.pdf")
    with open(photos, "rb") as f:
        jpeg = f.read()
    w, h = points(1200, 150), points(1600, 150)
    update = bytearray()
    with open(name, "rb") as f:
        base = f.read()
    offsets = {}
    offsets[3] = len(base) + len(update)
    update += (b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Contents 6 0 R "
               b"/Resources << /XObject << /Im 7 0 R >> >> >>\nendobj\n" % (w, h))
    content = b"q %.4f 0 0 %.4f 0 0 cm /Im Do Q" % (w, h)
    offsets[6] = len(base) + len(update)
    update += b"6 0 obj\n<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream\nendobj\n"
    offsets[7] = len(base) + len(update)
    update += (b"7 0 obj\n<< /Type /XObject /Subtype /Image /Width 1200 /Height 1600 /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg +
               b"\nendstream\nendobj\n")
    start = len(base) + len(update)
    update += b"xref\n3 1\n%010d 00000 n \n6 2\n%010d 00000 n \n%010d 00000 n \n" % (offsets[3], offsets[6],
                                                                                  offsets[7])
    update += b"trailer\n<< /Size 8 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (xref, start)
    with open(name, "ab") as f:
        f.write(update)
    return {"pdf": name, "image": photos}


case("incremental-update", incremental)


def decode_and_stencil():
    """Gray samples stored inverted under /Decode [1 0], and the text scan
    as an image mask painted black."""
    from PIL import Image, ImageOps
    gray = Image.open(mixed).convert("L")
    gray.save(path("mixed-gray.png"), dpi=(150, 150))
    bits = Image.open(text)
    bits.save(path("text.png"), dpi=(150, 150))
    pdf = Objects()
    pdf.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595.2 841.92] >>")
    pdf.add(b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /XObject << /Im 6 0 R >> >> >>")
    pdf.add(b"<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /XObject << /Im 8 0 R >> >> >>")
    pdf.stream(b"", b"q 595.2 0 0 841.92 0 0 cm /Im Do Q")
    pdf.stream(b"/Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8 /Decode [1 0] /Filter /FlateDecode",
               zlib.compress(ImageOps.invert(gray).tobytes()))
    pdf.stream(b"", b"q 0 g 595.2 0 0 841.92 0 0 cm /Im Do Q")
    # A 1-bit image's 0 is black, which is where the mask paints.
    pdf.stream(b"/Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ImageMask true "
               b"/Filter /FlateDecode", zlib.compress(bits.convert("1").tobytes()))
    return {"pdf": pdf.write("decode-stencil.pdf")[0], "images": [path("mixed-gray.png"), path("text.png")]}


case("decode-and-stencil", decode_and_stencil)

def jbig2():
    """The text scan's fax data as a JBIG2 generic region coded MMR, which is
    G4 (no JBIG2 encoder is packaged): a page, the region, the page's end."""
    from PIL import Image
    image = Image.open(text)
    (offset,), (count,) = image.tag_v2[273], image.tag_v2[279]
    assert image.tag_v2[259] == 4 and image.tag_v2[262] == 0 and image.tag_v2[278] >= image.size[1]
    with open(text, "rb") as f:
        f.seek(offset)
        fax = f.read(count)
    width, height = image.size

    def segment(number, kind, data):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data

    page = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0) + b"\x01" + fax
    data = segment(0, 48, page) + segment(1, 38, region) + segment(2, 49, b"")
    pdf = Objects()
    pdf.add(b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    pdf.add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2 841.92] /Contents 4 0 R "
            b"/Resources << /XObject << /Im 5 0 R >> >> >>")
    pdf.stream(b"", b"q 595.2 0 0 841.92 0 0 cm /Im Do Q")
    pdf.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
               b"/BitsPerComponent 1 /Filter /JBIG2Decode" % (width, height), data)
    return {"pdf": pdf.write("jbig2.pdf")[0], "image": text}


case("jbig2", jbig2)

with open(path("manifest.json"), "w") as f:
    json.dump(manifest, f, indent=1)
