#pragma once
/* The peer: pangocairo drawing three coloured runs and a ruby line, antialiasing off, into
   an ARGB32 surface. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PangoPeer PangoPeer;
PangoPeer* pango_peer_create(int width, int height, const char* family, int pixelSize);
/* markup: the base line in Pango markup; ruby: plain text above it. */
void pango_peer_draw(PangoPeer* peer, const char* markup, const char* ruby);
void pango_peer_destroy(PangoPeer* peer);

#ifdef __cplusplus
}
#endif
