#!/usr/bin/env perl
# Prints the code-point ranges that VaultShared/UnicodeTraits.cpp keeps beside Qt's general categories: the
# characters whose derived Unicode properties (Uppercase, Lowercase, Alphabetic, Numeric_Type) reach beyond the
# categories QChar reports. Run with a Perl whose Unicode version matches Qt's (Debian 12: both 14.0) and paste
# the output over the tables in that file.
use strict;
use warnings;

sub ranges {
    my ($re) = @_;
    my @r;
    my $start = -1;
    for my $c (0 .. 0x10FFFF) {
        my $hit = ($c < 0xD800 || $c > 0xDFFF) && chr($c) =~ $re;
        if ($hit) {
            $start = $c if $start < 0;
        } elsif ($start >= 0) {
            push @r, [$start, $c - 1];
            $start = -1;
        }
    }
    push @r, [$start, 0x10FFFF] if $start >= 0;
    return @r;
}

my @tables = (
    ['otherUppercase', qr/\A(?=\p{Uppercase})\P{Lu}\z/],
    ['otherLowercase', qr/\A(?=\p{Lowercase})\P{Ll}\z/],
    ['otherAlphabetic', qr/\A(?=\p{Alphabetic})[^\p{L}\p{Nl}]\z/],
    ['otherNumeric', qr/\A(?=\P{Numeric_Type=None})\P{N}\z/],
);
printf "// Unicode %s, as Qt 6.4 and Perl 5.36.\n", Unicode::UCD::UnicodeVersion() if eval { require Unicode::UCD; 1 };
for my $t (@tables) {
    my @r = ranges($t->[1]);
    print "constexpr Range $t->[0]\[] = {\n";
    my $line = '   ';
    for my $range (@r) {
        my $item = sprintf(' {0x%04X, 0x%04X},', @$range);
        if (length($line) + length($item) > 110) {
            print "$line\n";
            $line = '   ';
        }
        $line .= $item;
    }
    print "$line\n};\n";
}
