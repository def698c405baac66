// PNG files as the tests read them: size, colour type, palette and the
// rows without their filters, so two files can be compared by what they
// show whatever compressed them.
import zlib from 'node:zlib';

export function readPng(buf) {
  if (buf.length < 8 || buf.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG');
  let at = 8, width = 0, height = 0, type = 0, palette = Buffer.alloc(0);
  const idat = [];
  while (at + 8 <= buf.length) {
    const n = buf.readUInt32BE(at), kind = buf.toString('latin1', at + 4, at + 8), body = buf.subarray(at + 8, at + 8 + n);
    if (kind === 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9]; }
    else if (kind === 'PLTE') palette = Buffer.from(body);
    else if (kind === 'IDAT') idat.push(body);
    at += 12 + n;
  }
  const bpp = { 2: 3, 6: 4 }[type] || 1, stride = width * bpp, raw = zlib.inflateSync(Buffer.concat(idat));
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? px[y * stride + x - bpp] : 0, b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? px[(y - 1) * stride + x - bpp] : 0;
      let v = row[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = v & 255;
    }
  }
  // rgb: the colour at x, y (through the palette in an indexed picture).
  const rgb = (x, y) => {
    if (bpp === 1) { const i = px[y * width + x] * 3; return type === 3 ? [palette[i], palette[i + 1], palette[i + 2]] : [i / 3, i / 3, i / 3]; }
    const i = (y * width + x) * bpp;
    return [px[i], px[i + 1], px[i + 2]];
  };
  return { width, height, type, palette, px, at: (x, y) => px[y * width + x], rgb };
}

// Two PNGs show the same picture (the same size, colours and pixels).
export function samePicture(a, b) {
  const p = readPng(a), q = readPng(b);
  return p.width === q.width && p.height === q.height && p.type === q.type && p.palette.equals(q.palette) && p.px.equals(q.px);
}
