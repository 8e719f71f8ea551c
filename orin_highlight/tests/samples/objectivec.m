#import <Foundation/Foundation.h>

/** A greeter. */
@interface Greeter : NSObject
@property (nonatomic, copy) NSString *name;
- (NSString *)greet:(int)times;
@end

@implementation Greeter
- (NSString *)greet:(int)times {
    // build the text
    NSString *text = [NSString stringWithFormat:@"Hello, %@!\n", self.name];
    return times > 0x10 ? nil : text;
}
@end

int main(void) { return YES ? 0 : 1; }
