// The page: two pictures, the peel drawn between them by the collection's
// renderer (gl-transition) from glsl/peel.glsl, its parameters on the
// controls. The canvas has the first picture's size; the second is scaled to
// it. window.peelPage is for tests: ready, draw(), pixels().
(function () {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const canvas = $("view");
  const status = $("status");
  const gl = canvas.getContext("webgl", {
    alpha: false, antialias: false, depth: false, premultipliedAlpha: false,
    preserveDrawingBuffer: true,
  });

  function say(text, isError) {
    status.textContent = text;
    status.className = isError ? "error" : "";
  }

  // The parameters and their defaults, from the uniform lines: `uniform TYPE
  // NAME; // = VALUE`, as the collection states them.
  function parameters(glsl) {
    const paramsTypes = {}, defaultParams = {};
    for (const m of glsl.matchAll(/^uniform\s+(\w+)\s+(\w+)\s*;\s*\/\/\s*=\s*(.+)$/gm)) {
      const [, type, name, text] = m;
      paramsTypes[name] = type;
      if (type === "bool") defaultParams[name] = text.trim() === "true";
      else if (type === "int") defaultParams[name] = parseInt(text, 10);
      else if (type === "float") defaultParams[name] = parseFloat(text);
      else defaultParams[name] = (text.replace(/^\w+\(/, "").match(/-?[\d.]+/g) || []).map(Number);
    }
    return { paramsTypes, defaultParams };
  }

  // A texture as the renderer takes one: bind(unit) and shape.
  function texture(source, width, height) {
    const t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);  // uv (0, 0) is the bottom-left corner
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return {
      shape: [width, height],
      bind(unit) {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, t);
        return unit;
      },
      dispose() { gl.deleteTexture(t); },
    };
  }

  // A picture to start with, before any is chosen.
  function sample(width, height, hue) {
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    const g = c.getContext("2d");
    const fill = g.createLinearGradient(0, 0, width, height);
    fill.addColorStop(0, `hsl(${hue}, 70%, 35%)`);
    fill.addColorStop(1, `hsl(${hue + 60}, 70%, 65%)`);
    g.fillStyle = fill;
    g.fillRect(0, 0, width, height);
    g.strokeStyle = "rgba(255, 255, 255, 0.5)";
    for (let x = 0; x < width; x += 80) g.strokeRect(x + 0.5, 0.5, 80, height);
    g.fillStyle = "#fff";
    g.font = `${Math.round(height / 6)}px sans-serif`;
    g.fillText(hue < 180 ? "from" : "to", width / 10, height / 2);
    return c;
  }

  function loadImage(file) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(`${file.name} is not a picture this browser reads`));
      image.src = URL.createObjectURL(file);
    });
  }

  // A picture at the canvas's size: itself if it has that size, else scaled.
  function fitted(source, width, height) {
    const w = source.naturalWidth || source.width, h = source.naturalHeight || source.height;
    if (w === width && h === height) return source;
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    c.getContext("2d").drawImage(source, 0, 0, width, height);
    return c;
  }

  if (!gl) {
    say("This browser has no WebGL: the peel cannot be drawn.", true);
    return;
  }
  // The renderer draws one triangle from the buffer bound when it is made.
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, -1, 4, 4, -1]), gl.STATIC_DRAW);
  const { paramsTypes, defaultParams } = parameters(window.PEEL_GLSL);
  const transition = window.createGLTransition(
    gl, { glsl: window.PEEL_GLSL, paramsTypes, defaultParams }, { resizeMode: "stretch" });

  let sources = [sample(1280, 720, 20), sample(1280, 720, 200)];
  let textures = [];

  function upload() {
    const [a, b] = sources;
    const width = a.naturalWidth || a.width, height = a.naturalHeight || a.height;
    canvas.width = width;
    canvas.height = height;
    for (const t of textures) t.dispose();
    textures = [texture(a, width, height), texture(fitted(b, width, height), width, height)];
  }

  function settings() {
    const hex = $("backColor").value;
    return {
      corner: parseInt($("corner").value, 10),
      reverse: $("reverse").checked,
      backColor: [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16) / 255),
      smoothEdges: $("smoothEdges").checked,
      shadow: parseInt($("shadow").value, 10) / 100,
    };
  }

  function progress() { return parseInt($("progress").value, 10) / 1000; }

  function draw() {
    $("progressValue").value = progress().toFixed(3);
    $("shadowValue").value = settings().shadow.toFixed(2);
    gl.viewport(0, 0, canvas.width, canvas.height);
    transition.draw(progress(), textures[0], textures[1], canvas.width, canvas.height, settings());
  }

  async function choose(slot, file) {
    if (!file) return;
    try {
      sources[slot] = await loadImage(file);
      upload();
      draw();
      say(`${file.name}: ${sources[slot].naturalWidth} x ${sources[slot].naturalHeight}`);
    } catch (e) {
      say(e.message, true);
    }
  }

  let playing = null;
  function play() {
    if (playing !== null) {
      cancelAnimationFrame(playing);
      playing = null;
      $("play").textContent = "Play";
      return;
    }
    const start = performance.now() - progress() * 2000;
    const step = (now) => {
      const t = ((now - start) / 2000) % 1;
      $("progress").value = String(Math.round(t * 1000));
      draw();
      playing = requestAnimationFrame(step);
    };
    $("play").textContent = "Pause";
    playing = requestAnimationFrame(step);
  }

  function save() {
    draw();
    canvas.toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = `peel-${progress().toFixed(3)}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, "image/png");
  }

  $("from").addEventListener("change", (e) => choose(0, e.target.files[0]));
  $("to").addEventListener("change", (e) => choose(1, e.target.files[0]));
  for (const id of ["progress", "corner", "reverse", "backColor", "smoothEdges", "shadow"]) {
    $(id).addEventListener("input", draw);
    $(id).addEventListener("change", draw);
  }
  $("play").addEventListener("click", play);
  $("save").addEventListener("click", save);

  upload();
  draw();

  window.peelPage = {
    draw,
    // The canvas's pixels, RGBA rows top first, as base64.
    pixels() {
      draw();
      const w = canvas.width, h = canvas.height;
      const rows = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
      const out = new Uint8Array(w * h * 4);
      for (let y = 0; y < h; ++y) out.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
      let text = "";
      for (let k = 0; k < out.length; k += 0x8000) text += String.fromCharCode.apply(null, out.subarray(k, k + 0x8000));
      return { width: w, height: h, base64: btoa(text) };
    },
  };
})();
