#version 440
// One direction of the shadow's Gaussian blur over the source's alpha. The output covers the
// item padded by the blur on each side; frame maps it back onto the source, which is clear
// outside its own rectangle.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texel;
    vec4 frame;
    float radius;
};
layout(binding = 1) uniform sampler2D src;

float alphaAt(vec2 p) {
    if (p.x < 0.0 || p.y < 0.0 || p.x > 1.0 || p.y > 1.0) return 0.0;
    return texture(src, p).a;
}

void main() {
    vec2 at = frame.xy + qt_TexCoord0 * frame.zw;
    float sigma = max((radius + 1.0) / 3.3333, 0.5);
    float sum = 0.0;
    float total = 0.0;
    for (int i = -32; i <= 32; ++i) {
        if (float(abs(i)) > radius) continue;
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * alphaAt(at + float(i) * texel);
        total += w;
    }
    fragColor = vec4(sum / total);
}
