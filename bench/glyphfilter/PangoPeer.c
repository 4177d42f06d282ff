/*
 * Draws one frame of text with pangocairo: a ruby line at the top and the marked-up base text
 * below it, into an image surface kept for the peer's whole life. pango_peer_create sets up the
 * surface, its context and two layouts with the same font and options, so that pango_peer_draw
 * only replaces the texts and paints, once a frame. pango_peer_destroy releases what the peer
 * holds.
 */
#include "PangoPeer.h"

#include <pango/pangocairo.h>
#include <stdlib.h>

struct PangoPeer {
    cairo_surface_t* surface;
    cairo_t* cr;
    PangoLayout* base;
    PangoLayout* ruby;
    int pixelSize;
};

PangoPeer* pango_peer_create(int width, int height, const char* family, int pixelSize) {
    PangoPeer* peer = calloc(1, sizeof *peer);
    peer->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    peer->cr = cairo_create(peer->surface);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    PangoFontDescription* font = pango_font_description_from_string(family);
    /* An absolute size counts device units times PANGO_SCALE, so 16 gives 16 pixels whatever the
       font map's resolution. */
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    peer->base = pango_cairo_create_layout(peer->cr);
    peer->ruby = pango_cairo_create_layout(peer->cr);
    pango_cairo_context_set_font_options(pango_layout_get_context(peer->base), options);
    pango_cairo_context_set_font_options(pango_layout_get_context(peer->ruby), options);
    pango_layout_set_font_description(peer->base, font);
    pango_layout_set_font_description(peer->ruby, font);
    pango_font_description_free(font);
    cairo_font_options_destroy(options);
    peer->pixelSize = pixelSize;
    return peer;
}

void pango_peer_draw(PangoPeer* peer, const char* markup, const char* ruby) {
    /* CLEAR zeroes every pixel, alpha included; OVER must be back before the text is drawn. */
    cairo_set_operator(peer->cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(peer->cr);
    cairo_set_operator(peer->cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(peer->cr, 0, 0, 0);
    pango_layout_set_text(peer->ruby, ruby, -1);
    cairo_move_to(peer->cr, 0, 0);
    pango_cairo_show_layout(peer->cr, peer->ruby);
    pango_layout_set_markup(peer->base, markup, -1);
    /* The base text starts one font size down: at y = 16 for 16 pixels. */
    cairo_move_to(peer->cr, 0, peer->pixelSize);
    pango_cairo_show_layout(peer->cr, peer->base);
    cairo_surface_flush(peer->surface);
}

void pango_peer_destroy(PangoPeer* peer) {
    g_object_unref(peer->base);
    g_object_unref(peer->ruby);
    cairo_destroy(peer->cr);
    cairo_surface_destroy(peer->surface);
    free(peer);
}
