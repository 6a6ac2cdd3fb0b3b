// Author: peel developers
// License: MIT
//
// A page peel. A corner of the outgoing picture lifts and rolls back over it
// along a straight fold; the incoming picture shows between the fold and the
// corner. On the roll the sheet's back shows in backColor, shaded from dark
// at the roll's edges to full colour along its crest, and next to it the
// sheet's own front, squeezed toward the fold. The fold sweeps from the
// peeled corner to the opposite one; the outgoing picture is gone at about
// 71 % and the roll leaves the frame at the end. reverse: the incoming picture
// starts almost fully peeled and rolls back down over the outgoing one.
//
// The same frames as the peel's CPU renderer in its smooth form, to a level
// or two: the fold, roll and shading are computed per output pixel on the
// pixel grid of the output, each pixel the mean of 4 x 4 sub-samples (one at
// its centre with smoothEdges off), then darkened by the lifted sheet's
// shadow. uv (0, 0) is the picture's bottom-left corner.
//
// corner: 0 bottom-right, 1 bottom-left, 2 top-right, 3 top-left.
// backColor: the colour of the sheet's back.
// shadow: 0 none .. 1 the darkest.
// pictureSize: the output's size in pixels; (0, 0) takes it from the pixel
// being drawn (gl_FragCoord / uv), right wherever uv spans the whole output.
uniform int corner; // = 0
uniform bool reverse; // = false
uniform vec3 backColor; // = vec3(1.0, 1.0, 1.0)
uniform bool smoothEdges; // = true
uniform float shadow; // = 0.6
uniform vec2 pictureSize; // = vec2(0.0, 0.0)

// The fold is at 60 degrees, with pi taken as 3.14159 as the peel always has.
const float peelSin = 0.8660249615191343;
const float peelCos = 0.500000766025195;
const float peelTanPlusOne = 2.732047269454574;
const float peelFoldOffset = -0.3660241954939393;  // cos - sin
const float peelDegree = 0.01745327777777778;
const float peelRadiusOffset = 0.5707949999999999;
const float peelQuarterTurn = 1.570795;
const float peelFringe = -1.008;

// The frame's geometry, in the canonical orientation: the peeled corner is
// canonical row 0 and column width - 1; u runs from -1 at the box's first
// column to 1 at the last, v from -1 at row 0 to 1 at the box's last row.
struct PeelFrame {
  float w;            // output size in pixels
  float h;
  float lastRow;      // last row of the box (may be past the picture)
  float firstColumn;  // first column of the box (may be negative)
  float columns;      // columns of the box
  float radius;       // the roll's radius
  float axis;         // fold offset + radius
  bool right;         // canonical columns run left to right
  bool bottom;        // canonical rows run bottom to top
};

float peelTrunc(float x) { return x < 0.0 ? -floor(-x) : floor(x); }

float peelRowCoordinate(PeelFrame f, float i) {
  return f.lastRow == 0.0 ? -1.0 : (i / f.lastRow) * 2.0 - 1.0;
}

float peelColumnCoordinate(PeelFrame f, float j) {
  return f.columns == 1.0 ? -1.0 : ((j - f.firstColumn) / (f.columns - 1.0)) * 2.0 - 1.0;
}

bool peelOnSheet(vec2 p) {
  return p.x >= -1.0 && p.y >= -1.0 && p.x <= 1.0 && p.y <= 1.0;
}

// asin(x) = x + x * peelAsinRatio(x * x) for |x| <= 0.5.
float peelAsinRatio(float z) {
  float p = z * (0.16666666666666666 + z * (-0.3255658186224009 + z * (0.20121253213486293 +
            z * (-0.04005553450067941 + z * (0.0007915349942898145 + z * 3.479331075960212e-05)))));
  float q = 1.0 + z * (-2.403394911734414 + z * (2.0209457602335057 +
            z * (-0.6882839716054533 + z * 0.07703815055590194)));
  return p / q;
}

// The roll's angle arccos(S) at fold distance d, S = (d + t) / t clamped: near
// the band's edges from 1 - S and 1 + S taken from d itself, where a rounded S
// would lose the digits the roll magnifies.
float peelRollAngle(PeelFrame f, float d) {
  float S = clamp((d + f.radius) / f.radius, -1.0, 1.0);
  if (abs(S) < 0.5) return 1.5707963267948966 - (S + S * peelAsinRatio(S * S));
  if (S > 0.0) {
    float z = clamp(-d / (2.0 * f.radius), 0.0, 0.25);
    float r = sqrt(z);
    return 2.0 * (r + r * peelAsinRatio(z));
  }
  float z = clamp((d + 2.0 * f.radius) / (2.0 * f.radius), 0.0, 0.25);
  float r = sqrt(z);
  return 3.141592653589793 - 2.0 * (r + r * peelAsinRatio(z));
}

// The roll's foot point on the axis for (u, v), and the points of the sheet
// that show there at fold distance d: its back (xy) and its front (zw).
vec4 peelRoll(PeelFrame f, float u, float v, float d) {
  float A = -((u * peelCos) + (v * peelSin));
  float Pu = -((f.axis * peelSin) + (peelCos * A));
  float Pv = (f.axis * peelCos) - (A * peelSin);
  float theta = peelRollAngle(f, d);
  float backL = (theta + peelQuarterTurn) * f.radius;
  float frontL = (peelQuarterTurn - theta) * f.radius;
  return vec4(Pu + peelSin * backL, Pv - peelCos * backL,
              Pu + peelSin * frontL, Pv - peelCos * frontL);
}

float peelRollCosine(PeelFrame f, float d) { return clamp((d + f.radius) / f.radius, -1.0, 1.0); }

// What the point (u, v) of the pixel in canonical column j shows:
// 0 the pixel's outgoing colour, 1 its incoming one, 2 the back, 3 the front.
int peelClass(PeelFrame f, float j, float u, float v) {
  float d = (u * peelSin) + ((1.0 - v) * peelCos - peelSin);
  bool revealed = f.columns > 0.0 && (u * peelSin) + (-(v * peelCos)) > -peelFoldOffset;
  int first = revealed ? 1 : 0;
  if (f.firstColumn >= f.w || j < f.firstColumn) return first;
  if (!(d <= 0.0 && (f.radius * -2.0) <= d)) return first;
  vec4 roll = peelRoll(f, u, v, d);
  if (peelOnSheet(roll.xy)) return 2;
  if (d < -f.radius) return first;
  if (peelOnSheet(roll.zw)) return 3;
  float y = roll.w;
  if (y < -1.0 && y > peelFringe) return 0;
  if (y < peelFringe) return 1;
  return first;
}

vec2 peelUv(PeelFrame f, float i, float j) {
  float x = f.right ? j : f.w - 1.0 - j;
  float y = f.bottom ? i : f.h - 1.0 - i;
  return (vec2(x, y) + 0.5) / vec2(f.w, f.h);
}

vec4 peelBytes(vec4 c) { return floor(c * 255.0 + 0.5); }

float peelStep(float x) {
  if (!(x > 0.0)) return 0.0;
  if (x >= 1.0) return 1.0;
  return (x * x) * (3.0 - 2.0 * x);
}

// Whether the roll holds the sheet where row v meets the fold distance edge.
float peelSheetAt(PeelFrame f, float v, float rowTerm, float edge, float turns) {
  float u = (edge - rowTerm) / peelSin;
  float A = -((u * peelCos) + (v * peelSin));
  float Pu = -((f.axis * peelSin) + (peelCos * A));
  float Pv = (f.axis * peelCos) - (A * peelSin);
  float L = (turns * peelQuarterTurn) * f.radius;
  vec2 p = vec2(Pu + peelSin * L, Pv - peelCos * L);
  float inside = min(1.0 - abs(p.x), 1.0 - abs(p.y)) / f.radius;
  return peelStep(inside / 0.25);
}

// The shadow's factor for canonical pixel (i, j), in 256ths: 1024 levels of
// the fold distance a radius; the fold's shadow over 461 levels beyond it and
// 154 into the roll, the contact shadow over 307 levels past the far edge.
float peelShadowFactor(PeelFrame f, float i, float j, float amplitude) {
  float v = peelRowCoordinate(f, i);
  float u = peelColumnCoordinate(f, j);
  float rowTerm = (1.0 - v) * peelCos - peelSin;
  float level = floor(((u * peelSin) + rowTerm) / f.radius * 1024.0);
  float a = amplitude * peelStep((1.0 - v) / (0.5 * f.radius));
  if (!(a > 0.0)) return 256.0;
  float strength = 0.0;  // 65536 is black
  if (level >= -153.0 && level <= 460.0) {
    float atFold = a * peelSheetAt(f, v, rowTerm, 0.0, 1.0);
    float peak = level >= 0.0 ? 212521.0 : 23716.0;
    float r = level >= 0.0 ? 461.0 - level : level + 154.0;
    float scale = floor(floor(atFold * 65536.0) * 65536.0 / peak);
    strength = floor(r * r * scale / 65536.0);
  } else if (level >= -2354.0 && level <= -2049.0) {
    float contact = (a * 0.4) * peelSheetAt(f, v, rowTerm, f.radius * -2.0, 3.0);
    float scale = floor(floor(contact * 65536.0) * 65536.0 / 267730.0);
    float y = -2048.0 - level;
    float rest = 307.0 - y;
    strength = floor(floor(y * rest / 16.0) * rest * scale / 65536.0);
  }
  float fade = floor(peelStep((u + 1.0) / (0.5 * f.radius)) * 65536.0);
  strength = floor(strength * fade / 65536.0);
  return 256.0 - floor((strength + 128.0) / 256.0);
}

vec4 transition(vec2 uv) {
  if (progress <= 0.0) return getFromColor(uv);
  if (progress >= 1.0) return getToColor(uv);
  vec2 size = pictureSize.x > 0.0 ? pictureSize : floor(gl_FragCoord.xy / uv + 0.5);
  PeelFrame f;
  f.w = size.x;
  f.h = size.y;
  float percent = progress * 100.0;
  if (reverse) percent = 100.0 - percent;
  float curlAngle = percent + 70.0;
  float E = peelTanPlusOne * percent;
  f.lastRow = peelTrunc((0.01 * E) * f.h);
  f.firstColumn = peelTrunc((E * -0.01 + 1.0) * f.w);
  f.columns = f.w - f.firstColumn;
  f.radius = (peelCos / (curlAngle * peelDegree + peelRadiusOffset)) * 2.0;
  f.axis = peelFoldOffset + f.radius;
  f.right = corner == 0 || corner == 2;
  f.bottom = corner == 0 || corner == 1;

  vec4 outgoing = peelBytes(reverse ? getToColor(uv) : getFromColor(uv));
  vec2 pixel = floor(uv * size);
  float i = f.bottom ? pixel.y : f.h - 1.0 - pixel.y;
  float j = f.right ? pixel.x : f.w - 1.0 - pixel.x;
  if (f.lastRow < 0.0 || i > f.lastRow) return outgoing / 255.0;

  // Sub-samples' classes, counted; the pixels well off every line of the
  // fold and the band are one class throughout.
  vec4 counts = vec4(0.0, 0.0, 0.0, 0.0);  // outgoing, incoming, back, front
  float vc = peelRowCoordinate(f, i), uc = peelColumnCoordinate(f, j);
  float dc = (uc * peelSin) + ((1.0 - vc) * peelCos - peelSin);
  float reach = (f.columns > 2.0 && f.lastRow > 0.0)
                    ? peelSin * 0.75 / (f.columns - 1.0) + peelCos * 0.75 / f.lastRow + 1e-4 : 1e9;
  float samples = smoothEdges ? 16.0 : 1.0;
  if (f.columns > 0.0 && dc - reach > 0.0) {
    counts.y = samples;
  } else if (dc + reach < f.radius * -2.0) {
    counts.x = samples;
  } else {
    for (int r = 0; r < 4; ++r) {
      float rowOffset = smoothEdges ? -0.375 + 0.25 * float(r) : 0.0;
      float v = f.lastRow == 0.0 ? -1.0 : ((i + rowOffset) / f.lastRow) * 2.0 - 1.0;
      for (int c = 0; c < 4; ++c) {
        float columnOffset = smoothEdges ? -0.375 + 0.25 * float(c) : 0.0;
        float u = f.columns == 1.0 ? -1.0
                               : ((j - f.firstColumn + columnOffset) / (f.columns - 1.0)) * 2.0 - 1.0;
        int k = peelClass(f, j, u, v);
        if (k == 0) counts.x += 1.0;
        else if (k == 1) counts.y += 1.0;
        else if (k == 2) counts.z += 1.0;
        else counts.w += 1.0;
        if (!smoothEdges) break;
      }
      if (!smoothEdges) break;
    }
  }

  // Each class's colour once, at the pixel's centre; their mean, rounded.
  vec4 sum = counts.x * outgoing;
  if (counts.y > 0.0) sum += counts.y * peelBytes(reverse ? getFromColor(uv) : getToColor(uv));
  if (counts.z + counts.w > 0.0) {
    float S = peelRollCosine(f, dc);
    vec4 roll = peelRoll(f, uc, vc, dc);
    if (counts.z > 0.0) {
      float shade = S < 0.0 ? 1.0 + S : 1.0 - S;
      vec3 back = floor(peelBytes(vec4(backColor, 1.0)).rgb * shade);
      sum += counts.z * vec4(back, 255.0);
    }
    if (counts.w > 0.0) {
      float span = f.columns - 1.0;
      float column = f.firstColumn + peelTrunc(((1.0 + roll.z) * span) * 0.5);
      float row = peelTrunc(((1.0 + roll.w) * f.lastRow) * 0.5);
      bool inside = column >= 0.0 && column < f.w && row >= 0.0 && row < f.h;
      vec4 front = outgoing;
      if (inside) {
        vec2 at = peelUv(f, row, column);
        front = peelBytes(reverse ? getToColor(at) : getFromColor(at));
      }
      sum += counts.w * front;
    }
  }
  vec4 colour = smoothEdges ? floor((sum + 8.0) / 16.0) : sum;

  // The lifted sheet's shadow, strongest beside the fold, eased in and out
  // over a tenth of the transition at each end.
  float q = percent * 0.01;
  float amplitude = min(shadow, 1.0) * 0.75 * peelStep(min(q, 1.0 - q) / 0.1);
  if (shadow > 0.0 && f.columns >= 2.0 && amplitude > 0.0) {
    float factor = peelShadowFactor(f, i, j, amplitude);
    colour.rgb = floor((colour.rgb * factor + 128.0) / 256.0);
  }
  return colour / 255.0;
}
