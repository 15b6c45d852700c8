// A scene holding every kind of thing the host models (GltfRoundTripTest.cpp).
#pragma once

class Scene;

void BuildScene(Scene& scene);
