#version 440
// The other direction of the shadow's blur, then its colour: the alpha grows with the spread.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texel;
    float radius;
    float spread;
    vec4 tint;
};
layout(binding = 1) uniform sampler2D src;

void main() {
    float sigma = max((radius + 1.0) / 3.3333, 0.5);
    float sum = 0.0;
    float total = 0.0;
    for (int i = -32; i <= 32; ++i) {
        if (float(abs(i)) > radius) continue;
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * texture(src, qt_TexCoord0 + float(i) * texel).a;
        total += w;
    }
    float a = clamp(sum / total / max(1.0 - spread, 0.001), 0.0, 1.0);
    // The tint arrives premultiplied, as colours reach shaders here.
    fragColor = tint * a * qt_Opacity;
}
