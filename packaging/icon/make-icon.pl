#!/usr/bin/perl
# Draws Kestrune's icon, a gauge with its needle swung up to the right over
# a trace of logged values, and writes it as a Windows .ico file holding
# 16, 24, 32 and 48 pixel images (32-bit colour with alpha).
#   make-icon.pl OUTPUT.ico
# Plain Perl (perl-base, on every Debian system); the same bytes every run.
use strict;
use warnings;

die "usage: make-icon.pl OUTPUT.ico\n" unless @ARGV == 1;
my $output = $ARGV[0];
my $pi = 4 * atan2(1, 1);

# Colours, as red, green, blue.
my @rim = (0x1d, 0x3a, 0x5c);
my @face = (0xf5, 0xf3, 0xec);
my @tick = (0x1d, 0x3a, 0x5c);
my @trace = (0x2e, 0x8b, 0x57);
my @needle = (0xe0, 0x4e, 0x1a);

# Distance from point (px, py) to the segment (ax, ay)-(bx, by).
sub segment_distance {
    my ($px, $py, $ax, $ay, $bx, $by) = @_;
    my ($dx, $dy) = ($bx - $ax, $by - $ay);
    my $t = (($px - $ax) * $dx + ($py - $ay) * $dy) / ($dx * $dx + $dy * $dy);
    $t = 0 if $t < 0;
    $t = 1 if $t > 1;
    my ($cx, $cy) = ($ax + $t * $dx - $px, $ay + $t * $dy - $py);
    return sqrt($cx * $cx + $cy * $cy);
}

# The colour at a point of the unit square (0..1 across, 0..1 down), or undef
# outside the drawing. Later layers cover earlier ones.
sub colour_at {
    my ($x, $y, $size) = @_;
    my ($cx, $cy) = (0.5, 0.5);
    my ($dx, $dy) = ($x - $cx, $y - $cy);
    my $r = sqrt($dx * $dx + $dy * $dy);
    return undef if $r > 0.48;
    return \@rim if $r > 0.41;
    my $colour = \@face;
    # Ticks on the dial's arc, from lower left round to lower right.
    my $angle = atan2(-$dy, $dx); # 0 to the right, counter-clockwise
    my $ticks = $size >= 32 ? 9 : $size >= 24 ? 5 : 0;
    for my $i (0 .. $ticks - 1) {
        my $a = (225 - 270 * $i / ($ticks - 1)) * $pi / 180;
        my ($ox, $oy) = ($cx + 0.41 * cos($a), $cy - 0.41 * sin($a));
        my ($ix, $iy) = ($cx + 0.32 * cos($a), $cy - 0.32 * sin($a));
        $colour = \@tick if segment_distance($x, $y, $ix, $iy, $ox, $oy) < 0.022 + 0.3 / $size;
    }
    # A trace of logged values across the lower half.
    my @points = ([0.22, 0.72], [0.34, 0.64], [0.44, 0.70], [0.56, 0.58], [0.66, 0.63], [0.78, 0.55]);
    for my $i (0 .. $#points - 1) {
        my ($a, $b) = ($points[$i], $points[$i + 1]);
        $colour = \@trace if segment_distance($x, $y, @$a, @$b) < 0.018 + 0.4 / $size;
    }
    # The needle, from the hub up to the right, and the hub.
    my $a = 50 * $pi / 180;
    $colour = \@needle
        if segment_distance($x, $y, $cx, $cy, $cx + 0.33 * cos($a), $cy - 0.33 * sin($a)) <
        0.03 + 0.4 / $size;
    $colour = \@rim if $r < 0.07 + 0.5 / $size;
    return $colour;
}

# One image: BITMAPINFOHEADER, the pixels bottom row first (blue, green,
# red, alpha), then the transparency mask (1 = transparent), rows padded to
# 32 bits. Each pixel is the mean of 4 x 4 samples, for smooth edges.
sub image {
    my ($size) = @_;
    my ($pixels, $mask) = ('', '');
    my $n = 4;
    for (my $row = $size - 1; $row >= 0; $row--) {
        my @bits;
        for my $column (0 .. $size - 1) {
            my ($red, $green, $blue, $cover) = (0, 0, 0, 0);
            for my $sy (0 .. $n - 1) {
                for my $sx (0 .. $n - 1) {
                    my $c = colour_at(($column + ($sx + 0.5) / $n) / $size,
                                      ($row + ($sy + 0.5) / $n) / $size, $size);
                    next unless $c;
                    $red += $c->[0];
                    $green += $c->[1];
                    $blue += $c->[2];
                    $cover++;
                }
            }
            if ($cover) {
                $pixels .= pack('C4', int($blue / $cover + 0.5), int($green / $cover + 0.5),
                                int($red / $cover + 0.5), int(255 * $cover / ($n * $n) + 0.5));
            } else {
                $pixels .= pack('C4', 0, 0, 0, 0);
            }
            push @bits, $cover ? 0 : 1;
        }
        push @bits, 0 while @bits % 32;
        $mask .= pack('B*', join('', @bits));
    }
    my $header = pack('V l< l< v v V V l< l< V V', 40, $size, 2 * $size, 1, 32, 0,
                      length($pixels) + length($mask), 0, 0, 0, 0);
    return $header . $pixels . $mask;
}

my @sizes = (16, 24, 32, 48);
my @images = map { image($_) } @sizes;
my $file = pack('v v v', 0, 1, scalar @sizes);
my $offset = 6 + 16 * @sizes;
for my $i (0 .. $#sizes) {
    my $dimension = $sizes[$i];
    $file .= pack('C C C C v v V V', $dimension, $dimension, 0, 0, 1, 32,
                  length($images[$i]), $offset);
    $offset += length($images[$i]);
}
open(my $out, '>:raw', $output) or die "make-icon: cannot write $output: $!\n";
print $out $file, @images;
close($out) or die "make-icon: cannot write $output: $!\n";
